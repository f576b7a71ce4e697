#include "front/admit.h"
