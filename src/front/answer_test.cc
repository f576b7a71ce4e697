#include "front/answer.h"
