/*
 * Checks a picture and shrinks it to preview size as a 24-bit bitmap. PreparePreviewPicture
 * validates, lets FitSize choose the size, then either copies the pixels or hands them to
 * ReducePicture. The reduction precomputes in Splits how each source column and row is shared
 * among destination pixels, ReduceRows adds the weighted colours into one array of sums, and a
 * final pass divides by the weights. ToRgb24 and FitSize do no checking, so their callers must
 * pass a valid picture and positive sides.
 */
#include "preview/picture.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/errors.h"
#include "base/numeric.h"

namespace kr {

namespace {

// One source column's (or row's) share of at most two destination columns.
struct Split {
  // Destination column or row in which the source index starts.
  std::int32_t First = 0;
  std::uint32_t FirstWeight = 0;
  std::uint32_t NextWeight = 0;  // weight of First + 1; 0 when none
};

// Source index i of `source` covers w x 256 x i div source .. w x 256 x (i + 1)
// div source in 1/256 destination pixels (64-bit: w x 256 x i overflows 32
// bits beyond 26214 source pixels).
std::vector<Split> Splits(std::int32_t source, std::int32_t dest) {
  // With dest no larger than source, one index covers at most 256 units and so touches at most two
  // destinations. Three columns to two: index 0 gives 170 to column 0, index 1 gives 86 to column
  // 0 and 85 to column 1, index 2 gives 171 to column 1, so both columns total 256.
  std::vector<Split> out(static_cast<std::size_t>(source));
  for (std::int32_t i = 0; i < source; ++i) {
    const std::int64_t a = std::int64_t{dest} * 256 * i / source;
    const std::int64_t b = std::int64_t{dest} * 256 * (i + 1) / source;
    Split& s = out[static_cast<std::size_t>(i)];
    s.First = static_cast<std::int32_t>(a / 256);
    if (b / 256 == a / 256) {
      s.FirstWeight = static_cast<std::uint32_t>(b - a);
    } else {
      s.FirstWeight = static_cast<std::uint32_t>(256 - a % 256);
      // A next column beyond the last is not used.
      if (s.First + 1 < dest) s.NextWeight = static_cast<std::uint32_t>(b % 256);
    }
  }
  return out;
}

// Sums of the destination rows [rowBegin, rowEnd), one pixel after another:
// R, G, B and weight.
template <int Bytes>
void ReduceRows(const KRBitmap& pic, std::int32_t w, const std::vector<Split>& cols, const std::vector<Split>& rows,
                std::int32_t rowBegin, std::int32_t rowEnd, std::uint32_t* sums) {
  std::vector<std::uint32_t> line(static_cast<std::size_t>(w) * 3);
  // Column weights are the same for every source row, so they are summed once and later multiplied
  // by the row weight.
  std::vector<std::uint32_t> colWeight(static_cast<std::size_t>(w), 0);
  for (const Split& c : cols) {
    colWeight[static_cast<std::size_t>(c.First)] += c.FirstWeight;
    if (c.NextWeight) colWeight[static_cast<std::size_t>(c.First) + 1] += c.NextWeight;
  }
  for (std::int32_t y = 0; y < pic.Height; ++y) {
    const Split& r = rows[static_cast<std::size_t>(y)];
    // A source row can feed two destination rows in different bands. Each worker then reads it but
    // adds only the share that falls in its own band.
    const bool first = r.First >= rowBegin && r.First < rowEnd && r.FirstWeight;
    const bool next = r.NextWeight && r.First + 1 >= rowBegin && r.First + 1 < rowEnd;
    if (!first && !next) continue;
    // Horizontal shares are gathered in one line first, so a row feeding two destinations is
    // scanned once per worker.
    std::fill(line.begin(), line.end(), 0u);
    const std::uint8_t* px = pic.Bits + static_cast<std::ptrdiff_t>(y) * pic.Stride;
    std::uint32_t* l = line.data();
    for (std::int32_t x = 0; x < pic.Width; ++x, px += Bytes) {
      const Split& c = cols[static_cast<std::size_t>(x)];
      std::uint32_t* d = l + 3 * c.First;
      d[0] += c.FirstWeight * px[2];
      d[1] += c.FirstWeight * px[1];
      d[2] += c.FirstWeight * px[0];
      if (c.NextWeight) {
        d[3] += c.NextWeight * px[2];
        d[4] += c.NextWeight * px[1];
        d[5] += c.NextWeight * px[0];
      }
    }
    // Weights total 256 per column and 256 per row, so a channel reaches at most 65536 x 255 plus
    // the seed of 255, which fits 32 bits.
    auto add = [&](std::int32_t row, std::uint32_t weight) {
      std::uint32_t* s = sums + static_cast<std::size_t>(row - rowBegin) * w * 4;
      for (std::int32_t c = 0; c < w; ++c, s += 4) {
        s[0] += weight * l[3 * c];
        s[1] += weight * l[3 * c + 1];
        s[2] += weight * l[3 * c + 2];
        s[3] += weight * colWeight[static_cast<std::size_t>(c)];
      }
    };
    if (first) add(r.First, r.FirstWeight);
    if (next) add(r.First + 1, r.NextWeight);
  }
}

// Source pixels at which reduction is split over worker threads.
constexpr std::int64_t kThreadedPixels = 1 << 20;

}  // namespace

void CheckPicture(const KRBitmap* b) {
  if (!b) throw Error("No preview picture was given");
  if (b->Width <= 0 || b->Height <= 0)
    throw Error("The preview picture has no pixels (" + std::to_string(b->Width) + " x " +
                std::to_string(b->Height) + ")");
  if (b->BitsPerPixel != 24 && b->BitsPerPixel != 32)
    throw Error("Preview pictures of " + std::to_string(b->BitsPerPixel) +
                " bits per pixel cannot be shown (24 or 32 bits are needed)");
  if (!b->Bits) throw Error("The preview picture has no pixel data");
  // Compared in 64 bits so that a huge width cannot overflow; a negative stride fails here too.
  if (static_cast<std::int64_t>(b->Stride) < std::int64_t{b->Width} * (b->BitsPerPixel / 8))
    throw Error("The preview picture's rows (" + std::to_string(b->Stride) + " bytes) are shorter than its width (" +
                std::to_string(b->Width) + " pixels of " + std::to_string(b->BitsPerPixel / 8) + " bytes)");
}

PictureSize FitSize(std::int32_t w, std::int32_t h, std::int32_t maxW, std::int32_t maxH) {
  if (w <= maxW && h <= maxH) return {w, h};
  // The tighter side decides: 640 x 200 into 320 x 320 gives min(1.6, 0.5) = 0.5 and so 320 x 100.
  const float s = static_cast<float>(std::min(static_cast<double>(maxH) / h, static_cast<double>(maxW) / w));
  // A side that rounds to nothing keeps one pixel (a 1 x 20000 picture).
  const auto side = [s](std::int32_t v) { return std::max<std::int32_t>(1, Round32(v * static_cast<double>(s))); };
  return {side(w), side(h)};
}

OwnedBitmap ToRgb24(const KRBitmap& pic) {
  OwnedBitmap out(NewBitmap(pic.Width, pic.Height, 24));
  const int bytes = pic.BitsPerPixel / 8;
  for (std::int32_t y = 0; y < pic.Height; ++y) {
    const std::uint8_t* s = pic.Bits + static_cast<std::ptrdiff_t>(y) * pic.Stride;
    std::uint8_t* d = out->Bits + static_cast<std::ptrdiff_t>(y) * out->Stride;
    // Rows are copied singly because the two strides may differ.
    if (bytes == 3) {
      std::memcpy(d, s, static_cast<std::size_t>(pic.Width) * 3);
      continue;
    }
    for (std::int32_t x = 0; x < pic.Width; ++x, s += bytes, d += 3) {
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
    }
  }
  return out;
}

OwnedBitmap ReducePicture(const KRBitmap& pic, std::int32_t w, std::int32_t h) {
  CheckPicture(&pic);
  if (w <= 0 || h <= 0 || w > pic.Width || h > pic.Height)
    throw Error("Cannot reduce a picture of " + std::to_string(pic.Width) + " x " + std::to_string(pic.Height) +
                " pixels to " + std::to_string(w) + " x " + std::to_string(h));
  const std::vector<Split> cols = Splits(pic.Width, w);
  const std::vector<Split> rows = Splits(pic.Height, h);
  // Seeded with white of weight 1.
  std::vector<std::uint32_t> sums(static_cast<std::size_t>(w) * h * 4);
  // The seed also keeps the divisor from being zero. Against a full weight of 65536 it vanishes:
  // black gives 255 div 65537 = 0.
  for (std::size_t i = 0; i < sums.size(); i += 4) sums[i] = sums[i + 1] = sums[i + 2] = 255, sums[i + 3] = 1;

  auto work = [&](std::int32_t r0, std::int32_t r1) {
    std::uint32_t* s = sums.data() + static_cast<std::size_t>(r0) * w * 4;
    if (pic.BitsPerPixel == 32)
      ReduceRows<4>(pic, w, cols, rows, r0, r1, s);
    else
      ReduceRows<3>(pic, w, cols, rows, r0, r1, s);
  };
  // Each worker owns a band of destination rows, so every sum is formed in the
  // one-thread order.
  const std::int64_t pixels = std::int64_t{pic.Width} * pic.Height;
  // The height is one of the limits, so no worker gets an empty band.
  const int threads = pixels < kThreadedPixels
                          ? 1
                          : static_cast<int>(std::min<std::int64_t>(
                                {std::max(1u, std::thread::hardware_concurrency()), 8, h}));
  if (threads <= 1) {
    work(0, h);
  } else {
    std::vector<std::thread> pool;
    // Bands meet without gap or overlap: height 10 on 4 threads gives rows 0-1, 2-4, 5-6 and 7-9.
    for (int t = 0; t < threads; ++t)
      pool.emplace_back(work, static_cast<std::int32_t>(std::int64_t{h} * t / threads),
                        static_cast<std::int32_t>(std::int64_t{h} * (t + 1) / threads));
    // The sums are read below, so every worker must have finished first.
    for (std::thread& t : pool) t.join();
  }

  OwnedBitmap out(NewBitmap(w, h, 24));
  for (std::int32_t y = 0; y < h; ++y) {
    std::uint8_t* d = out->Bits + static_cast<std::ptrdiff_t>(y) * out->Stride;
    const std::uint32_t* s = sums.data() + static_cast<std::size_t>(y) * w * 4;
    for (std::int32_t x = 0; x < w; ++x, s += 4, d += 3) {
      // Sums run R, G, B while bitmap bytes run B, G, R. The division truncates.
      d[2] = static_cast<std::uint8_t>(s[0] / s[3]);
      d[1] = static_cast<std::uint8_t>(s[1] / s[3]);
      d[0] = static_cast<std::uint8_t>(s[2] / s[3]);
    }
  }
  return out;
}

OwnedBitmap PreparePreviewPicture(const KRBitmap& pic) {
  CheckPicture(&pic);
  const PictureSize size = FitSize(pic.Width, pic.Height, kPreviewMaxSide, kPreviewMaxSide);
  if (size.Width == pic.Width && size.Height == pic.Height) return ToRgb24(pic);
  return ReducePicture(pic, size.Width, size.Height);
}

}  // namespace kr
