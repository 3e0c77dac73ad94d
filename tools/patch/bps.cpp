/*
 * Reads, checks, applies and makes BPS patches, which rebuild a target from actions that copy from
 * the source, from the target made so far, or from the patch itself. Reading ends with a dry walk
 * of the actions; applying walks them again with the same code, this time writing. Making a patch
 * moves greedily through the target, weighing a match at the same place against copies found
 * through hash chains, and gathers unmatched bytes as literals. The making and the walking each
 * keep two relative copy offsets, which must move alike.
 */
#include "tools/patch/bps.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace kestrel::patch {
namespace {

// Stored in the low two bits of each action's number, so these values are part of the patch
// format.
enum Action : std::uint64_t { kSourceRead = 0, kTargetRead = 1, kSourceCopy = 2, kTargetCopy = 3 };

std::string SizeText(std::uint64_t n) { return std::to_string(n) + " bytes"; }

// Walks the actions; with `out` it writes the target, else it checks them against the
// sizes the patch gives alone. `source_size` is what reads may reach.
std::uint64_t Run(const BpsPatch& p, std::uint64_t source_size, ByteView source, Bytes* out) {
  // Holds output <= target_size throughout, so the subtraction in the length check can't wrap.
  PatchReader in(p.bytes, p.actions_begin, p.actions_end);
  std::uint64_t output = 0;
  std::uint64_t source_at = 0;  // the relative offsets of the copies
  std::uint64_t target_at = 0;
  std::uint64_t actions = 0;
  // Moves a copy offset by a signed step whose sign is the lowest bit: 21 is 10 back, 10 is 5
  // forward. The offset stays within 0 to limit, and it is compared before it moves so that the
  // unsigned arithmetic can't wrap.
  const auto relative = [&](std::uint64_t& at, std::uint64_t limit, const char* what) {
    const std::uint64_t data = in.Number();
    const std::uint64_t step = data >> 1;
    if (data & 1) {
      if (step > at) throw PatchError(std::string("a copy reads before the start of the ") + what);
      at -= step;
    } else {
      if (step > limit - std::min(at, limit))
        throw PatchError(std::string("a copy reads past the end of the ") + what);
      at += step;
    }
  };
  while (!in.AtEnd()) {
    const std::uint64_t data = in.Number();
    const std::uint64_t kind = data & 3;
    // Lengths are stored less one, so an action makes at least one byte.
    const std::uint64_t length = (data >> 2) + 1;
    ++actions;
    if (length > p.target_size - output)
      throw PatchError("an action writes past the target size (" + SizeText(p.target_size) + ")");
    std::uint8_t* to = out ? out->data() + output : nullptr;
    switch (kind) {
      case kSourceRead:
        if (output + length > source_size)
          throw PatchError("a read goes past the end of the source (" + SizeText(source_size) + ")");
        if (to) std::memcpy(to, source.data() + output, length);
        break;
      case kTargetRead: {
        // Taken in the dry walk too, since the next action's number starts after these bytes. The
        // clamp keeps a huge length from being cut to a small one where size_t has 32 bits.
        const ByteView bytes = in.Take(static_cast<std::size_t>(std::min<std::uint64_t>(
            length, std::numeric_limits<std::size_t>::max())));
        if (to) std::memcpy(to, bytes.data(), bytes.size());
        break;
      }
      case kSourceCopy:
        relative(source_at, source_size, "source");
        if (length > source_size - source_at)
          throw PatchError("a copy reads past the end of the source (" + SizeText(source_size) + ")");
        if (to) std::memcpy(to, source.data() + source_at, length);
        source_at += length;
        break;
      case kTargetCopy:
        relative(target_at, output, "target");
        // Only the start has to be written already; the copy may run on into bytes it makes
        // itself.
        if (target_at >= output) throw PatchError("a copy reads target bytes not yet written");
        // Byte by byte: the copy may overlap what it writes (a repeating run).
        if (to) {
          const std::uint8_t* from = out->data() + target_at;
          for (std::uint64_t i = 0; i < length; ++i) to[i] = from[i];
        }
        target_at += length;
        break;
    }
    output += length;
  }
  // An action can't overshoot, so a difference here means that the actions ended too early.
  if (output != p.target_size)
    throw PatchError("the actions make " + SizeText(output) + ", the patch says the target has " +
                     SizeText(p.target_size));
  return actions;
}

}  // namespace

BpsPatch ReadBps(ByteView patch) {
  if (FormatOf(patch) != Format::Bps) throw PatchError("not a BPS patch (no BPS1 at its start)");
  BpsPatch p;
  p.bytes = patch;
  p.crc = ReadFooter(patch, "BPS");
  // The last 12 bytes are three 32-bit checksums (source, target, patch) and not actions.
  p.actions_end = patch.size() - 12;
  PatchReader in(patch, 4, p.actions_end);
  ReadSizes(in, p.source_size, p.target_size);
  const std::uint64_t metadata_size = in.Number();
  // Compared at 64 bits, before the cast to size_t could shorten the number.
  if (metadata_size > in.left()) throw PatchError("the patch is truncated: its metadata is cut off");
  const ByteView metadata = in.Take(static_cast<std::size_t>(metadata_size));
  p.metadata.assign(metadata.begin(), metadata.end());
  p.actions_begin = in.pos();
  // The dry walk needs no source, only its stated size; it throws on a bad action and gives the
  // count.
  p.actions = Run(p, p.source_size, {}, nullptr);
  return p;
}

Bytes ApplyBps(const BpsPatch& patch, ByteView source) {
  Bytes out(static_cast<std::size_t>(patch.target_size));
  // Checks the reads again, now against the size of the source really given, which may differ from
  // the one the patch states.
  Run(patch, source.size(), source, &out);
  return out;
}

namespace {

constexpr std::size_t kMinMatch = 8;  // the bytes hashed
constexpr int kChain = 16;            // candidates tried per position

std::uint64_t Load8(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// At most this many positions of a buffer are indexed: 32 MB of index each way.
constexpr std::size_t kMaxIndexed = std::size_t{1} << 22;

// Positions of a buffer by the hash of the 8 bytes there, newest first. A buffer of more
// than kMaxIndexed bytes has every step-th position indexed (a copy is then found a few
// bytes late), so the index stays bounded.
class Index {
 public:
  // The step is rounded up: 4194304 bytes give step 1, 4194305 give step 2. An empty buffer also
  // gets step 1, which keeps the divisions valid.
  explicit Index(std::size_t size)
      : step_(std::max<std::size_t>(1, (size + kMaxIndexed - 1) / kMaxIndexed)),
        bits_(BitsFor(size / step_)),
        head_(std::size_t{1} << bits_, kNone),
        prev_(size / step_ + 1, kNone) {}
  bool Indexes(std::size_t at) const { return at % step_ == 0; }
  std::uint32_t Head(std::uint64_t key) const { return head_[Slot(key)]; }
  std::uint32_t Prev(std::uint32_t at) const { return prev_[at / step_]; }
  // Takes only positions for which Indexes() is true; another would share its prev_ entry with an
  // indexed one and break that chain.
  void Add(std::uint32_t at, std::uint64_t key) {
    std::uint32_t& head = head_[Slot(key)];
    prev_[at / step_] = head;
    head = at;
  }
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;

 private:
  static int BitsFor(std::size_t n) {
    int bits = 10;
    while (bits < 22 && (std::size_t{1} << bits) < n) ++bits;
    return bits;
  }
  std::size_t Slot(std::uint64_t key) const {
    // The multiplication mixes the key into the top bits, which pick the slot. Different keys can
    // share a slot, so a candidate counts only once MatchLength has compared its bytes.
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - bits_));
  }
  // Declared before the tables because the constructor sizes both of them from step_ and bits_.
  std::size_t step_;
  int bits_;
  std::vector<std::uint32_t> head_;
  std::vector<std::uint32_t> prev_;
};

std::size_t MatchLength(const std::uint8_t* a, const std::uint8_t* b, std::size_t limit) {
  std::size_t n = 0;
  while (n + 8 <= limit) {
    const std::uint64_t x = Load8(a + n) ^ Load8(b + n);
    // The lowest set bit lies in the first differing byte, given a little-endian load: x = 0x50000
    // has 16 trailing zeros, so 2 more bytes are equal.
    if (x) return n + static_cast<std::size_t>(__builtin_ctzll(x) / 8);
    n += 8;
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

// The inverse of the walk's signed step: from 100 to 90 is written as 21.
void Relative(Bytes& out, std::uint64_t from, std::uint64_t to) {
  AppendNumber(out, to >= from ? (to - from) << 1 : ((from - to) << 1) | 1);
}

}  // namespace

Bytes CreateBps(ByteView source, ByteView target, const std::string& metadata) {
  Bytes out = {'B', 'P', 'S', '1'};
  AppendNumber(out, source.size());
  AppendNumber(out, target.size());
  AppendNumber(out, metadata.size());
  out.insert(out.end(), metadata.begin(), metadata.end());

  const std::uint8_t* const s = source.data();
  const std::uint8_t* const t = target.data();
  const std::size_t ns = source.size();
  const std::size_t nt = target.size();
  Index source_index(ns);
  for (std::size_t i = 0; i + kMinMatch <= ns; ++i)
    if (source_index.Indexes(i)) source_index.Add(static_cast<std::uint32_t>(i), Load8(s + i));
  Index target_index(nt);
  std::size_t indexed = 0;  // target positions below this are in target_index

  std::uint64_t source_at = 0;
  std::uint64_t target_at = 0;
  std::size_t literal = 0;  // TargetRead bytes pending from here
  std::size_t pos = 0;
  const auto flush = [&] {
    if (pos > literal) {
      AppendNumber(out, ((pos - literal - 1) << 2) | kTargetRead);
      out.insert(out.end(), t + literal, t + pos);
    }
  };
  while (pos < nt) {
    // Same place in the source: the cheapest action.
    std::size_t best = pos < ns ? MatchLength(s + pos, t + pos, std::min(ns, nt) - pos) : 0;
    Action kind = kSourceRead;
    std::size_t from = 0;
    // A same-place match of 32 bytes or more is taken without a search. The second condition keeps
    // the 8-byte load inside the target.
    if (best < 32 && pos + kMinMatch <= nt) {
      const std::uint64_t key = Load8(t + pos);
      // The next source bytes after the last copy, then the index.
      std::uint32_t at = source_index.Head(key);
      for (int c = 0; c < kChain && at != Index::kNone; ++c, at = source_index.Prev(at)) {
        const std::size_t n = MatchLength(s + at, t + pos, std::min(ns - at, nt - pos));
        // A copy also costs an offset, so it must beat a same-place read by more than 2 bytes;
        // between copies, any longer one wins.
        if (n > best + 2 || (n > best && kind != kSourceRead)) {
          best = n;
          kind = kSourceCopy;
          from = at;
        }
      }
      // Indexed only up to pos, so that each candidate starts in bytes the walk will already have
      // written.
      while (indexed < pos && indexed + kMinMatch <= nt) {
        if (target_index.Indexes(indexed))
          target_index.Add(static_cast<std::uint32_t>(indexed), Load8(t + indexed));
        ++indexed;
      }
      at = target_index.Head(key);
      for (int c = 0; c < kChain && at != Index::kNone; ++c, at = target_index.Prev(at)) {
        const std::size_t n = MatchLength(t + at, t + pos, nt - pos);
        if (n > best + 2 || (n > best && kind != kSourceRead)) {
          best = n;
          kind = kTargetCopy;
          from = at;
        }
      }
      // A run of one byte copies itself from one byte back.
      if (pos > 0) {
        // The match may overlap pos: ten equal bytes can become one literal and a copy of 9.
        const std::size_t n = MatchLength(t + pos - 1, t + pos, nt - pos);
        if (n > best + 2 || (n > best && kind != kSourceRead)) {
          best = n;
          kind = kTargetCopy;
          from = pos - 1;
        }
      }
    }
    const std::size_t worth = kind == kSourceRead ? 4 : kMinMatch;
    // Too short to pay for an action: the byte joins the pending literals, as `literal` stays
    // where it is.
    if (best < worth) {
      ++pos;
      continue;
    }
    // The pending literals come before the match in the target, so their action must be written
    // first.
    flush();
    // For example, a source copy of 10 bytes is (9 << 2) | 2 = 38.
    AppendNumber(out, ((std::uint64_t{best} - 1) << 2) | kind);
    if (kind == kSourceCopy) {
      Relative(out, source_at, from);
      // Where the walk's own offset stands after this copy; the next step is measured from there.
      source_at = from + best;
    } else if (kind == kTargetCopy) {
      Relative(out, target_at, from);
      target_at = from + best;
    }
    pos += best;
    literal = pos;
  }
  flush();
  AppendLittle32(out, Crc32(source));
  AppendLittle32(out, Crc32(target));
  // Covers all bytes before it, the two checksums just added included, so it has to come last.
  AppendLittle32(out, Crc32(out));
  return out;
}

}  // namespace kestrel::patch
