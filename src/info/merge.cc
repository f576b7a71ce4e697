#include "info/merge.h"

#include <algorithm>
#include <limits>

#include "info/blocks.h"
#include "info/finding_queries.h"
#include "signal/wav_header.h"
#include "tape/byte_reader.h"
#include "tape/header.h"
#include "tape/layout.h"

namespace cassdec::info {
namespace {

// The header's fields that say which tape it is.
constexpr std::int32_t HeaderKeyBytes = ProgramLengthOffset + 2;

// What a take holds of one place: where its stretch of bits begins and
// ends (a cut in the leaders before and after, or at byte boundaries in a
// stream), its bytes and its doubt.
struct Piece {
  bool Present = false;
  std::int32_t From = 0;  // bit
  std::int32_t To = 0;    // bit; a cut from which the next place's stretch goes on
  std::vector<std::uint8_t> Bytes;
  // Its doubt: cycles that bear on its bytes (too short or too long for
  // either bit, nearer the other bit's peak, dead zone), and cycles near
  // the threshold, which a small speed error flips. Either keeps it from
  // being clean; where no take is, the fewest of the first, then of the
  // second, rank them.
  std::int64_t Damage = 0;
  std::int64_t Near = 0;
  bool Before(const Piece& other) const {
    return Damage != other.Damage ? Damage < other.Damage : Near < other.Near;
  }
};

Piece WithDoubt(Piece piece, const BlockDoubt& d) {
  piece.Damage = d.Noise + d.Merged + d.Flipped + d.DeadStretches;
  piece.Near = d.Near;
  return piece;
}

// Where each place of a take lies.
struct Places {
  std::vector<Piece> Of;  // Of[k] for place k, 0 the header
};

std::int32_t Middle(std::vector<std::int32_t> values) {
  if (values.empty()) return 0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// The image bytes of the body section read `read`-th (from 0).
std::vector<std::uint8_t> SectionBytes(const Analysis& a, std::size_t read, std::int32_t skip,
                                       std::int32_t bytes) {
  std::int32_t at = HeaderBlockSize;
  for (std::size_t i = 0; i < read; ++i) at += a.Trace.Sections[i].Bytes;
  at += skip;
  bytes = std::max(0, std::min(bytes, a.Image->LastIndex + 1 - at));
  const auto first = a.Image->Bytes.begin() + at;
  return {first, first + bytes};
}

// The places of a take of blocks: the header, then block k by its number
// (found by its leader: BlocksByLeaders), each from the middle of its
// leader to the middle of the next block's (or where that leader would
// lie, after the block's end), the last one to the end of the recording.
Places BlockPlaces(const Analysis& a, std::int32_t blocks) {
  Places p;
  p.Of.resize(static_cast<std::size_t>(blocks) + 1);
  const Facts facts = FactsOf(a);
  const std::vector<BlockDoubt> doubt = DoubtByBlock(facts);
  const std::vector<BlockDetail> details = BlocksByLeaders(a);
  std::vector<std::int32_t> leaders;
  for (const BlockDetail& b : details) {
    if (b.Real) leaders.push_back(b.LeaderBits);
  }
  const std::int32_t half = Middle(leaders) / 2;
  std::vector<const BlockDetail*> byNumber(static_cast<std::size_t>(blocks) + 1, nullptr);
  for (std::size_t i = 0; i < details.size(); ++i) {
    const BlockDetail& b = details[i];
    if (!b.Real || b.Number < 1 || b.Number > blocks || byNumber[static_cast<std::size_t>(b.Number)])
      continue;
    byNumber[static_cast<std::size_t>(b.Number)] = &b;
  }
  const auto cutBefore = [&](std::size_t k, std::int32_t endBefore) {
    if (k < byNumber.size() && byNumber[k] != nullptr)
      return byNumber[k]->LeaderBit + byNumber[k]->LeaderBits / 2;
    return endBefore + half;
  };
  Piece& header = p.Of[0];
  header.Present = true;
  header.From = 0;
  header.To = cutBefore(1, HeaderEndBit(a.Trace.HeaderStart));
  header.Bytes.assign(a.Image->Bytes.begin(), a.Image->Bytes.begin() + HeaderBlockSize);
  if (!doubt.empty()) header = WithDoubt(header, doubt[0]);
  for (std::size_t k = 1; k < byNumber.size(); ++k) {
    const BlockDetail* b = byNumber[k];
    if (b == nullptr) continue;
    Piece& piece = p.Of[k];
    piece.Present = true;
    piece.From = b->LeaderBit + b->LeaderBits / 2;
    piece.To = k + 1 < byNumber.size() ? cutBefore(k + 1, b->FirstBit + 8 * b->Bytes) : a.Bits->N;
    for (std::int32_t i = 0; i < b->Bytes; ++i)
      piece.Bytes.push_back(ReadByteAt(*a.Bits, b->FirstBit + 8 * i));
    piece.Damage = b->Noise + b->Merged + b->Flipped + b->DeadStretches;
    piece.Near = b->Near;
  }
  return p;
}

// The places of a take of a stream or of plain data: the header with the
// leader and the stream's start byte, then each 256 bytes of the stream,
// the last one to the end of the recording.
Places StreamPlaces(const Analysis& a, std::int32_t stretches) {
  Places p;
  p.Of.resize(static_cast<std::size_t>(stretches) + 1);
  const Facts facts = FactsOf(a);
  const std::int64_t deadFrom = DeadStretchesInData(facts).From;
  const bool plain = NoHeader(*a.Image);
  // Plain data goes on straight after the first 256 bytes.
  const std::int32_t first = plain ? HeaderEndBit(a.Trace.HeaderStart)
                                   : (a.Trace.Sections.empty() ? -1 : a.Trace.Sections.front().Bit);
  const std::int32_t bytes = a.Trace.Sections.empty() ? 0 : a.Trace.Sections.front().Bytes;
  Piece& header = p.Of[0];
  header.Present = true;
  header.To = first >= 0 ? first : a.Bits->N;
  header.Bytes.assign(a.Image->Bytes.begin(), a.Image->Bytes.begin() + HeaderBlockSize);
  const BlockDoubt hd = DoubtInBits(facts, deadFrom, a.Trace.HeaderStart, HeaderEndBit(a.Trace.HeaderStart));
  header = WithDoubt(header, hd);
  if (first < 0) return p;
  std::int64_t slipped = 0;
  for (std::int32_t j = 0; j < stretches && DataBlockSize * j < bytes; ++j) {
    Piece& piece = p.Of[static_cast<std::size_t>(j) + 1];
    piece.Present = true;
    piece.From = first + 8 * DataBlockSize * j;
    piece.To = j + 1 < stretches ? piece.From + 8 * DataBlockSize : a.Bits->N;
    piece.Bytes = SectionBytes(a, 0, DataBlockSize * j, std::min(DataBlockSize, bytes - DataBlockSize * j));
    const BlockDoubt d = DoubtInBits(facts, deadFrom, piece.From, std::min(piece.To, first + 8 * bytes));
    // A cycle too short or too long, or a dropout, may have added or lost
    // bits, and every byte after it in the stream is then out of place: no
    // later stretch of this take is clean.
    piece = WithDoubt(piece, d);
    piece.Damage += slipped;
    slipped += d.Noise + d.Merged + d.DeadStretches;
  }
  return p;
}

// The file index at which bit `bit`'s cycle begins in a take; past its
// bits, the end of the recording.
std::int32_t SampleAt(const Take& take, std::int32_t bit) {
  const std::vector<std::int32_t>& starts = take.Reading.Trace.Cycles.Start;
  if (bit <= 0) return WavHeaderSize;
  return static_cast<std::size_t>(bit) < starts.size() ? starts[static_cast<std::size_t>(bit)]
                                                       : static_cast<std::int32_t>(take.Wav.size());
}

MergedPlace Choose(std::int32_t number, const std::vector<const Piece*>& pieces) {
  MergedPlace place;
  place.Number = number;
  // The clean takes grouped by the bytes they read, in the order met.
  struct Group {
    const std::vector<std::uint8_t>* Bytes;
    std::vector<std::int32_t> Takes;
  };
  std::vector<Group> groups;
  for (std::size_t t = 0; t < pieces.size(); ++t) {
    const Piece* p = pieces[t];
    if (p == nullptr || !p->Present || p->Damage > 0 || p->Near > 0) continue;
    place.Clean.push_back(static_cast<std::int32_t>(t));
    const auto same =
        std::find_if(groups.begin(), groups.end(), [p](const Group& g) { return *g.Bytes == p->Bytes; });
    if (same == groups.end()) {
      groups.push_back({&p->Bytes, {static_cast<std::int32_t>(t)}});
    } else {
      same->Takes.push_back(static_cast<std::int32_t>(t));
    }
  }
  if (!place.Clean.empty()) {
    const std::vector<std::int32_t>* best = nullptr;
    bool tie = false;
    for (const Group& group : groups) {
      const std::vector<std::int32_t>& takes = group.Takes;
      if (best == nullptr || takes.size() > best->size()) {
        best = &takes;
        tie = false;
      } else if (takes.size() == best->size()) {
        tie = true;
      }
    }
    place.Take = best->front();
    if (groups.size() == 1) {
      place.Why = place.Clean.size() >= 2 ? Choice::Vouched : Choice::OnlyClean;
    } else {
      place.Why = tie ? Choice::Disagree : Choice::Majority;
      if (tie) place.Take = place.Clean.front();
    }
    return place;
  }
  for (std::size_t t = 0; t < pieces.size(); ++t) {
    const Piece* p = pieces[t];
    if (p == nullptr || !p->Present) continue;
    if (place.Take < 0 || p->Before(*pieces[static_cast<std::size_t>(place.Take)])) {
      place.Take = static_cast<std::int32_t>(t);
      place.Why = Choice::LeastDoubt;
    }
  }
  return place;
}

}  // namespace

std::string_view ChoiceText(Choice choice) {
  switch (choice) {
    case Choice::Vouched:
      return "read cleanly by two or more takes, which agree";
    case Choice::OnlyClean:
      return "read cleanly by this take alone";
    case Choice::Majority:
      return "the takes that read it cleanly disagree: most agree with this one";
    case Choice::Disagree:
      return "the takes that read it cleanly disagree, with no majority: a third take decides";
    case Choice::LeastDoubt:
      return "no take reads it cleanly: this one has the least doubt";
    case Choice::Missing:
      return "no take holds it";
  }
  return "";
}

std::vector<std::int32_t> Merge::InDoubt() const {
  std::vector<std::int32_t> places;
  for (const MergedPlace& p : Places) {
    if (p.Why == Choice::LeastDoubt || p.Why == Choice::Missing || p.Why == Choice::Disagree)
      places.push_back(p.Number);
  }
  return places;
}

Merge MergeTakes(const std::vector<Take>& takes) {
  Merge m;
  if (takes.size() < 2) {
    m.Error = "a merge needs two takes or more";
    return m;
  }
  for (const Take& t : takes) {
    if (!t.Reading.HeaderRead()) {
      m.Error = t.Name + ": no header start byte was found in it";
      return m;
    }
  }
  const TapeImage& first = *takes.front().Reading.Image;
  for (const Take& t : takes) {
    if (!std::equal(first.Bytes.begin(), first.Bytes.begin() + HeaderKeyBytes,
                    t.Reading.Image->Bytes.begin())) {
      m.Error = "the takes are not of one tape: " + t.Name +
                "'s header (type, name, start or length) differs from " + takes.front().Name + "'s";
      return m;
    }
  }
  const std::int32_t length = Word16At(first, ProgramLengthOffset);
  std::vector<Places> places;
  std::int32_t count = 0;  // places after the header
  if (!NoHeader(first) && ProgramType(first) == TypeBlocks) {
    count = BlocksFor(length);
    for (const Take& t : takes) places.push_back(BlockPlaces(t.Reading, count));
  } else {
    m.Stream = true;
    if (NoHeader(first)) {
      // Plain data has no length to ask with: as far as every take reads it.
      std::int32_t bytes = std::numeric_limits<std::int32_t>::max();
      for (const Take& t : takes) bytes = std::min(bytes, t.Reading.Image->LastIndex + 1 - HeaderBlockSize);
      count = (std::max(bytes, 0) + DataBlockSize - 1) / DataBlockSize;
    } else if (ProgramType(first) == TypeStream) {
      count = (length + DataBlockSize - 1) / DataBlockSize;
    }
    for (const Take& t : takes) places.push_back(StreamPlaces(t.Reading, count));
  }
  for (std::int32_t k = 0; k <= count; ++k) {
    std::vector<const Piece*> pieces;
    pieces.reserve(places.size());
    for (const Places& p : places) pieces.push_back(&p.Of[static_cast<std::size_t>(k)]);
    m.Places.push_back(Choose(k, pieces));
  }
  // The recording: the chosen stretches one after another, each cut where
  // its take's cycles begin, so that every stretch reads as it did in its
  // take. A place no take holds is left to the stretch before it.
  std::vector<std::uint8_t> wav(static_cast<std::size_t>(WavHeaderSize));
  std::int32_t take = -1;
  std::int32_t from = 0;    // the bit of the current take its stretch begins at
  std::int32_t lastTo = 0;  // the cut after the last place taken from it
  const auto flush = [&](std::int32_t to) {
    if (take < 0) return;
    const Take& t = takes[static_cast<std::size_t>(take)];
    const std::int32_t a = SampleAt(t, from);
    const std::int32_t b = std::max(a, SampleAt(t, to));
    wav.insert(wav.end(), t.Wav.begin() + a, t.Wav.begin() + b);
  };
  for (const MergedPlace& place : m.Places) {
    if (place.Take < 0) continue;
    const auto k = static_cast<std::size_t>(place.Number);
    const Piece& piece = places[static_cast<std::size_t>(place.Take)].Of[k];
    if (place.Take != take) {
      // The stretch before ends at its own take's cut before this place.
      if (take >= 0) {
        const Piece& there = places[static_cast<std::size_t>(take)].Of[k];
        flush(there.Present ? there.From : lastTo);
      }
      take = place.Take;
      from = piece.From;
    }
    lastTo = piece.To;
  }
  flush(std::numeric_limits<std::int32_t>::max());
  WriteWavHeader(wav, static_cast<std::uint32_t>(wav.size() - WavHeaderSize));
  m.Wav = std::move(wav);
  return m;
}

}  // namespace cassdec::info
