#include "info/merge.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "info/blocks.h"
#include "info/finding_queries.h"
#include "info/slips.h"
#include "info/stream_align.h"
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
  const std::int32_t half = MiddleOf(leaders) / 2;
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

// Where the stream of a take or of plain data begins: the bit of its
// first byte, or -1 where none was read. Plain data goes on straight after
// the first 256 bytes.
std::int32_t StreamFirstBit(const Analysis& a) {
  if (NoHeader(*a.Image)) return HeaderEndBit(a.Trace.HeaderStart);
  return a.Trace.Sections.empty() ? -1 : a.Trace.Sections.front().Bit;
}

// The places of a take of a stream or of plain data, as `s` lines its
// stream up with the other takes': the header with the leader and the
// stream's start byte, then each 256 bytes of the stream's `bytes`, the
// last one to the end of the recording. A stretch begins where the
// reading holds its first byte in place; where that lies in a slip or in
// a run that did not line up, the reading does not hold it. A byte not in
// place is doubt.
Places StreamPlaces(const Analysis& a, const StreamReading& s, std::int32_t stretches, std::int32_t bytes) {
  Places p;
  p.Of.resize(static_cast<std::size_t>(stretches) + 1);
  const Facts facts = FactsOf(a);
  const std::int64_t deadFrom = DeadStretchesInData(facts).From;
  const std::int32_t first = s.First;
  Piece& header = p.Of[0];
  header.Present = true;
  header.To = first >= 0 ? first : a.Bits->N;
  header.Bytes.assign(a.Image->Bytes.begin(), a.Image->Bytes.begin() + HeaderBlockSize);
  const BlockDoubt hd = DoubtInBits(facts, deadFrom, a.Trace.HeaderStart, HeaderEndBit(a.Trace.HeaderStart));
  header = WithDoubt(header, hd);
  if (first < 0) return p;
  const auto bitOf = [&](std::int32_t index) { return ReadingBitOf(s, StreamByteBit(0, index)); };
  for (std::int32_t j = 0; j < stretches; ++j) {
    const std::int32_t from = bitOf(DataBlockSize * j);
    if (from < 0) continue;
    Piece& piece = p.Of[static_cast<std::size_t>(j) + 1];
    piece.Present = true;
    piece.From = from;
    const std::int32_t next = j + 1 < stretches ? bitOf(DataBlockSize * (j + 1)) : a.Bits->N;
    piece.To = next >= 0 ? next : from + StreamByteBit(0, DataBlockSize);
    std::int64_t astray = 0;
    const std::int32_t end = std::min(bytes, DataBlockSize * (j + 1));
    for (std::int32_t k = DataBlockSize * j; k < end; ++k) {
      const std::int32_t at = bitOf(k);
      const bool whole = at >= 0 && ReadingBitOf(s, StreamByteBit(0, k) + 7) == at + 7;
      astray += whole ? 0 : 1;
      piece.Bytes.push_back(whole ? ReadByteAt(*a.Bits, at) : 0);
    }
    const std::int32_t dataEnd = end == bytes && bitOf(end - 1) >= 0 ? bitOf(end - 1) + 8 : piece.To;
    piece = WithDoubt(piece, DoubtInBits(facts, deadFrom, piece.From, std::min(piece.To, dataEnd)));
    piece.Damage += astray;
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

// A reading of a take: the take itself, or it with its polarity turned from
// a sample on, where noise left the reader pairing each half cycle with the
// wrong neighbour: read so, the cycles after it are in step again.
struct Reading {
  const Take* Of = nullptr;
  std::int32_t Index = 0;              // the take's among the takes
  std::int32_t InStepFrom = -1;        // the file index the polarity turns from; -1 for the take as it is
  std::unique_ptr<info::Take> Turned;  // that recording, where it is one
};

constexpr std::size_t MaxTurned = 6;  // readings turned of one take

// The take with its polarity turned around the centre (so that the dead
// zone stays the dead zone) from TurnSample of the slip on: the first run
// after the noise turns into two, a short cycle of its own, and every half
// cycle after it pairs with the other neighbour.
std::unique_ptr<Take> TurnedFrom(const Take& take, const Slip& slip, std::int32_t& from) {
  auto turned = std::make_unique<Take>();
  turned->Name = take.Name;
  turned->Wav = take.Wav;
  from = std::min(TurnSample(take.Reading, slip), static_cast<std::int32_t>(take.Wav.size()));
  for (std::size_t i = static_cast<std::size_t>(from); i < turned->Wav.size(); ++i) {
    turned->Wav[i] = static_cast<std::uint8_t>(std::min(255, 256 - turned->Wav[i]));
  }
  turned->Reading = Analyse(CopyToSampleBuffer(turned->Wav), take.Name);
  return turned;
}

MergedPlace ChooseReading(std::int32_t number, const std::vector<const Piece*>& pieces) {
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
    place.Clean.push_back(static_cast<std::int32_t>(t));  // readings, made takes below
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

// The place's choice among the readings, told by take: the takes that read
// it cleanly, each once, and two readings of one take vouch for nothing.
MergedPlace Choose(std::int32_t number, const std::vector<const Piece*>& pieces,
                   const std::vector<Reading>& readings) {
  MergedPlace place = ChooseReading(number, pieces);
  std::vector<std::int32_t> clean;
  for (const std::int32_t r : place.Clean) {
    const std::int32_t take = readings[static_cast<std::size_t>(r)].Index;
    if (std::find(clean.begin(), clean.end(), take) == clean.end()) clean.push_back(take);
  }
  if (place.Why == Choice::Vouched && clean.size() < 2) place.Why = Choice::OnlyClean;
  place.Clean = clean;
  place.Reading = place.Take;
  if (place.Take >= 0) {
    const Reading& r = readings[static_cast<std::size_t>(place.Take)];
    place.Take = r.Index;
    place.InStepFrom = r.InStepFrom >= 0 ? r.InStepFrom - WavHeaderSize : -1;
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

std::vector<std::uint8_t> TapeKeyOf(const Analysis& a) {
  if (!a.HeaderRead()) return {};
  return {a.Image->Bytes.begin(), a.Image->Bytes.begin() + HeaderKeyBytes};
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
  const std::vector<std::uint8_t> key = TapeKeyOf(takes.front().Reading);
  for (const Take& t : takes) {
    if (TapeKeyOf(t.Reading) != key) {
      m.Error = "the takes are not of one tape: " + t.Name +
                "'s header (type, name, start or length) differs from " + takes.front().Name + "'s";
      return m;
    }
  }
  const std::int32_t length = Word16At(first, ProgramLengthOffset);
  // Each take as it is, and again in step after each place where noise may
  // have left it out of step; a reading in step again after one such place
  // may need turning again after the next.
  std::vector<Reading> readings;
  for (std::size_t t = 0; t < takes.size(); ++t) {
    const std::size_t own = readings.size();
    readings.push_back({&takes[t], static_cast<std::int32_t>(t), -1, nullptr});
    for (std::size_t next = own; next < readings.size() && readings.size() - own <= MaxTurned; ++next) {
      const Take& from = *readings[next].Of;
      const std::int32_t after = readings[next].InStepFrom;
      for (const Slip& slip : SlipsOf(FactsOf(from.Reading))) {
        if (slip.Sample <= after || readings.size() - own > MaxTurned) continue;
        Reading r{nullptr, static_cast<std::int32_t>(t), -1, nullptr};
        r.Turned = TurnedFrom(from, slip, r.InStepFrom);
        r.Of = r.Turned.get();
        if (r.Of->Reading.HeaderRead()) readings.push_back(std::move(r));
      }
    }
  }
  std::vector<Places> places;
  std::int32_t count = 0;  // places after the header
  if (!NoHeader(first) && ProgramType(first) == TypeBlocks) {
    count = BlocksFor(length);
    for (const Reading& r : readings) places.push_back(BlockPlaces(r.Of->Reading, count));
  } else {
    m.Stream = true;
    std::int32_t bytes = 0;
    if (NoHeader(first)) {
      // Plain data has no length to ask with: as far as every take reads it.
      bytes = std::numeric_limits<std::int32_t>::max();
      for (const Take& t : takes) bytes = std::min(bytes, t.Reading.Image->LastIndex + 1 - HeaderBlockSize);
      bytes = std::max(bytes, 0);
      count = (bytes + DataBlockSize - 1) / DataBlockSize;
    } else if (ProgramType(first) == TypeStream) {
      bytes = length;
      count = (length + DataBlockSize - 1) / DataBlockSize;
    }
    std::vector<const Analysis*> analyses;
    std::vector<std::int32_t> firsts;
    std::vector<std::int32_t> takeOf;
    for (const Reading& r : readings) {
      analyses.push_back(&r.Of->Reading);
      firsts.push_back(StreamFirstBit(r.Of->Reading));
      takeOf.push_back(r.Index);
    }
    const std::vector<StreamReading> aligned = AlignStreams(analyses, firsts, takeOf);
    for (std::size_t r = 0; r < readings.size(); ++r)
      places.push_back(StreamPlaces(readings[r].Of->Reading, aligned[r], count, bytes));
  }
  // A reading in step again holds only what lies after the place it turns:
  // a stretch that begins before it begins there.
  for (std::size_t r = 0; r < readings.size(); ++r) {
    if (readings[r].InStepFrom < 0) continue;
    const Take& turned = *readings[r].Of;
    std::int32_t first = 0;  // the first bit whose cycle begins after the turn
    while (SampleAt(turned, first) <= readings[r].InStepFrom &&
           static_cast<std::size_t>(first) < turned.Reading.Trace.Cycles.Start.size())
      ++first;
    for (Piece& piece : places[r].Of) {
      if (piece.To <= first) piece.Present = false;
      // A stream is cut only between its bytes.
      if (m.Stream && piece.From < first) piece.Present = false;
      piece.From = std::max(piece.From, first);
    }
  }
  for (std::int32_t k = 0; k <= count; ++k) {
    std::vector<const Piece*> pieces;
    pieces.reserve(places.size());
    for (const Places& p : places) pieces.push_back(&p.Of[static_cast<std::size_t>(k)]);
    m.Places.push_back(Choose(k, pieces, readings));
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
    const Take& t = *readings[static_cast<std::size_t>(take)].Of;
    const std::int32_t a = SampleAt(t, from);
    const std::int32_t b = std::max(a, SampleAt(t, to));
    wav.insert(wav.end(), t.Wav.begin() + a, t.Wav.begin() + b);
  };
  for (const MergedPlace& place : m.Places) {
    if (place.Reading < 0) continue;
    const auto k = static_cast<std::size_t>(place.Number);
    const Piece& piece = places[static_cast<std::size_t>(place.Reading)].Of[k];
    if (place.Reading != take) {
      // The stretch before ends at its own reading's cut before this place.
      if (take >= 0) {
        const Piece& there = places[static_cast<std::size_t>(take)].Of[k];
        flush(there.Present ? there.From : lastTo);
      }
      take = place.Reading;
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
