// The PNG encoder: rows in, a complete PNG file or string out.
#include "plot/png_encoder.hpp"

#include <cmath>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include "plot/processor_versions.hpp"
#include "text/atomic_file.hpp"

namespace mst::plot {
namespace {

// The PNG stream on its way out: signature, chunks and their CRCs, into a
// file of its own, a file of the caller's or memory.
class PngStream {
public:
    explicit PngStream(const std::string& path) : own_file_(std::in_place, path), file_(&*own_file_) {}
    explicit PngStream(AtomicOutputFile& file) : file_(&file) {}
    explicit PngStream(std::string& memory) : memory_(&memory) {}
    // file_ may point into the stream itself.
    PngStream(const PngStream&) = delete;
    PngStream& operator=(const PngStream&) = delete;

    void write(const void* data, std::size_t size) {
        if (size == 0) return;
        if (memory_ != nullptr)
            memory_->append(static_cast<const char*>(data), size);
        else
            file_->write(data, size);
    }

    void chunk(const char type[4], const unsigned char* data, std::size_t size) {
        unsigned char head[8];
        put32(head, static_cast<std::uint32_t>(size));
        std::memcpy(head + 4, type, 4);
        write(head, 8);
        write(data, size);
        std::uint32_t crc = png_crc32(head + 4, 4);
        crc = png_crc32(data, size, crc);
        unsigned char tail[4];
        put32(tail, crc);
        write(tail, 4);
    }

    // Commits a file of its own; the caller commits its file.
    void close() {
        if (own_file_) own_file_->commit();
    }

    static void put32(unsigned char* p, std::uint32_t v) {
        p[0] = static_cast<unsigned char>(v >> 24);
        p[1] = static_cast<unsigned char>(v >> 16);
        p[2] = static_cast<unsigned char>(v >> 8);
        p[3] = static_cast<unsigned char>(v);
    }

private:
    std::optional<AtomicOutputFile> own_file_;
    AtomicOutputFile* file_ = nullptr;
    std::string* memory_ = nullptr;
};


// ISA-L's AVX2 and AVX-512 routines (deflate with its Adler-32, CRC-32) return
// without VZEROUPPER, leaving the upper halves of the vector registers in use.
// Until something clears them, every legacy SSE instruction that follows
// (ours, libm's, any library's) pays for a merge with that state: building a
// scene, which calls log10 a lot, ran four times slower after the first PNG of
// a run. So every call into ISA-L is followed by this.
PLAIN_VERSION void clear_upper_vector_state() {}

#if MST_VERSIONS_BY_PROCESSOR
__attribute__((target("avx"))) void clear_upper_vector_state() { __builtin_ia32_vzeroupper(); }
#endif

}  // namespace

void after_isal_call() { clear_upper_vector_state(); }

std::uint32_t png_crc32(const unsigned char* data, std::size_t size, std::uint32_t crc) {
    const std::uint32_t result = crc32_gzip_refl(crc, data, size);
    clear_upper_vector_state();
    return result;
}

namespace {

// Working memory of one encoder: the slice of filtered rows and deflate's
// hash tables. It is kept by a thread between images (allocating and touching
// a few fresh megabytes per image shows up in the profile).
struct EncoderMemory {
    std::vector<unsigned char> in, level;
};

// A thread's encoder memory: a set for each encoder alive on it at once (an
// image, and the screen copy made from its rows), and deflate's output
// buffer, which every encoder on the thread shares: a call to deflate hands
// out all it wrote before it returns.
struct ThreadEncoderMemory {
    std::vector<std::unique_ptr<EncoderMemory>> unused;
    std::vector<unsigned char> deflated;
};

ThreadEncoderMemory& thread_encoder_memory() {
    thread_local ThreadEncoderMemory memory;
    return memory;
}

std::unique_ptr<EncoderMemory> take_encoder_memory() {
    std::vector<std::unique_ptr<EncoderMemory>>& unused = thread_encoder_memory().unused;
    if (unused.empty()) return std::make_unique<EncoderMemory>();
    std::unique_ptr<EncoderMemory> memory = std::move(unused.back());
    unused.pop_back();
    return memory;
}

// Kept by the thread that ends the encoder (or freed, if keeping it takes
// memory there is none of).
void keep_encoder_memory(std::unique_ptr<EncoderMemory> memory) noexcept {
    try {
        thread_encoder_memory().unused.push_back(std::move(memory));
    } catch (const std::bad_alloc&) {
    }
}

// A pixel is B, G, R, A in memory (0xAARRGGBB, little endian). Each pixel
// is stored as four bytes R, G, B, 0 and the cursor moves three, so `dst`
// needs one byte of slack.
inline unsigned char* put_rgb(std::uint32_t pixel, unsigned char* dst) {
    const std::uint32_t rgb0 = __builtin_bswap32(pixel << 8);  // bytes R, G, B, 0 in memory
    std::memcpy(dst, &rgb0, 4);
    return dst + 3;
}

#if MST_VERSIONS_BY_PROCESSOR
typedef unsigned char Bytes __attribute__((vector_size(16)));
typedef std::uint32_t Pixels __attribute__((vector_size(16)));

// Four pixels turned into twelve bytes R, G, B with one byte shuffle, stored
// as sixteen bytes: `dst` needs four bytes of slack.
__attribute__((target("ssse3"), always_inline)) inline unsigned char* put_rgb4(Pixels p, unsigned char* dst) {
#if defined(__clang__)
    const Bytes b = reinterpret_cast<Bytes>(p);
    const Bytes rgb = __builtin_shufflevector(b, b, 2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, 3, 7, 11, 15);
#else
    const Bytes to_rgb = {2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, 3, 7, 11, 15};
    const Bytes rgb = __builtin_shuffle(reinterpret_cast<Bytes>(p), to_rgb);
#endif
    std::memcpy(dst, &rgb, sizeof rgb);
    return dst + 12;
}
#endif

// Filter byte 0 and the RGB bytes of one row, then the row's pixels set to
// `refill` while they are still in cache. Conversion runs over every pixel
// of every image, so it must keep up with memory: the SSSE3 version turns
// four pixels into twelve bytes with one byte shuffle, and writes `refill`
// only where a group of four pixels differs from it, so that the cache lines
// of an untouched background stay unmodified and need not be written back.
// `dst` needs four bytes of slack (the next row's filter byte and pixels
// overwrite them).
PLAIN_VERSION unsigned char* convert_and_refill_row(std::uint32_t* row, int width, int stride_words,
                                                    unsigned char* dst, std::uint32_t refill) {
    *dst++ = 0;  // filter type: none
    for (int x = 0; x < width; ++x) dst = put_rgb(row[x], dst);
    std::fill_n(row, stride_words, refill);
    return dst;
}

#if MST_VERSIONS_BY_PROCESSOR
// The pixels from `x` on, four at a time, then one at a time, and the row's
// padding: what is left of a row after the wider steps of a version.
__attribute__((target("ssse3"), always_inline)) inline unsigned char* convert_and_refill_rest(
    std::uint32_t* row, int x, int width, int stride_words, unsigned char* dst, std::uint32_t refill) {
    typedef std::uint64_t Halves __attribute__((vector_size(16)));
    const Pixels clean = {refill, refill, refill, refill};
    for (; x + 4 <= width; x += 4) {
        Pixels p;
        std::memcpy(&p, row + x, sizeof p);
        dst = put_rgb4(p, dst);
        const Halves changed = reinterpret_cast<Halves>(p ^ clean);
        if (changed[0] | changed[1]) std::memcpy(row + x, &clean, sizeof clean);
    }
    for (; x < width; ++x) {
        dst = put_rgb(row[x], dst);
        row[x] = refill;
    }
    std::fill(row + width, row + stride_words, refill);
    return dst;
}

__attribute__((target("ssse3"))) unsigned char* convert_and_refill_row(std::uint32_t* row, int width,
                                                                        int stride_words, unsigned char* dst,
                                                                        std::uint32_t refill) {
    *dst++ = 0;  // filter type: none
    return convert_and_refill_rest(row, 0, width, stride_words, dst, refill);
}

// With AVX2 (and so SSSE3's shuffles), sixteen pixels (a cache line) at a
// time: one test whether any of them differs from `refill`, and a branch the
// processor predicts far better than one per four pixels.
__attribute__((target("avx2"))) unsigned char* convert_and_refill_row(std::uint32_t* row, int width,
                                                                       int stride_words, unsigned char* dst,
                                                                       std::uint32_t refill) {
    typedef std::uint64_t Halves __attribute__((vector_size(16)));
    const Pixels clean = {refill, refill, refill, refill};
    *dst++ = 0;  // filter type: none
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        Pixels p0, p1, p2, p3;
        std::memcpy(&p0, row + x, sizeof p0);
        std::memcpy(&p1, row + x + 4, sizeof p1);
        std::memcpy(&p2, row + x + 8, sizeof p2);
        std::memcpy(&p3, row + x + 12, sizeof p3);
        dst = put_rgb4(p0, dst);
        dst = put_rgb4(p1, dst);
        dst = put_rgb4(p2, dst);
        dst = put_rgb4(p3, dst);
        const Halves changed = reinterpret_cast<Halves>((p0 ^ clean) | (p1 ^ clean) | (p2 ^ clean) | (p3 ^ clean));
        if (changed[0] | changed[1]) {
            for (int k = 0; k < 16; k += 4) std::memcpy(row + x + k, &clean, sizeof clean);
        }
    }
    return convert_and_refill_rest(row, x, width, stride_words, dst, refill);
}
#endif

}  // namespace

unsigned char* png_row_and_refill(std::uint32_t* row, int width, int stride_words, unsigned char* dst,
                                  std::uint32_t refill) {
    return convert_and_refill_row(row, width, stride_words, dst, refill);
}

namespace {

// The R, G, B bytes of one row, as convert_and_refill_row writes them
// (without the filter byte), leaving the row as it is; `dst` needs the same
// four bytes of slack.
PLAIN_VERSION void rgb_row(const std::uint32_t* row, int width, unsigned char* dst) {
    for (int x = 0; x < width; ++x) dst = put_rgb(row[x], dst);
}

#if MST_VERSIONS_BY_PROCESSOR
__attribute__((target("ssse3"))) void rgb_row(const std::uint32_t* row, int width, unsigned char* dst) {
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        Pixels p;
        std::memcpy(&p, row + x, sizeof p);
        dst = put_rgb4(p, dst);
    }
    for (; x < width; ++x) dst = put_rgb(row[x], dst);
}
#endif

// The observer's part for one band of rows, on a spare thread, while the
// encoder goes on with the same rows: it converts (and refills) a row only
// once the spare thread has shown it to the observer. Shared by both
// threads, so that it outlives whichever is done last.
struct RowsBeside {
    static constexpr int STEP = 16;  // rows shown between two signals
    std::atomic<int> rows_done{0};   // rows of the band shown so far
    std::atomic<bool> stop{false};   // the encoder failed: no more rows
    std::atomic<bool> finished{false};
    std::exception_ptr failure;      // the observer's, set before finished

    void show(const std::uint32_t* rows, int width, int count, int stride_bytes, RowObserver* observer) {
        try {
            std::vector<unsigned char> rgb(3 * static_cast<std::size_t>(width) + 4);
            for (int y = 0; y < count && !stop.load(std::memory_order_acquire);) {
                const int end = std::min(count, y + STEP);
                for (; y < end; ++y) {
                    const std::size_t offset = static_cast<std::size_t>(y) * static_cast<std::size_t>(stride_bytes);
                    rgb_row(reinterpret_cast<const std::uint32_t*>(reinterpret_cast<const unsigned char*>(rows) + offset),
                            width, rgb.data());
                    observer->add_row(rgb.data());
                }
                rows_done.store(end, std::memory_order_release);
                rows_done.notify_all();
            }
        } catch (...) {
            // The encoder goes on without waiting, and fails at the band's end.
            failure = std::current_exception();
            rows_done.store(count, std::memory_order_release);
            rows_done.notify_all();
        }
        finished.store(true, std::memory_order_release);
        finished.notify_all();
    }

    void wait_for_rows(int rows) const {
        for (int done = rows_done.load(std::memory_order_acquire); done < rows;
             done = rows_done.load(std::memory_order_acquire)) {
            rows_done.wait(done, std::memory_order_acquire);
        }
    }

    void wait_finished() const {
        while (!finished.load(std::memory_order_acquire)) finished.wait(false, std::memory_order_acquire);
    }
};

// Stops the spare thread's part (if the encoder fails on the way) and waits
// until it has left the rows, which the caller may then reuse.
class RowsBesideGuard {
public:
    RowsBesideGuard() = default;
    RowsBesideGuard(const RowsBesideGuard&) = delete;
    RowsBesideGuard& operator=(const RowsBesideGuard&) = delete;
    ~RowsBesideGuard() {
        if (rows_ == nullptr) return;
        rows_->stop.store(true, std::memory_order_release);
        rows_->wait_finished();
    }
    std::shared_ptr<RowsBeside> rows_;
};

}  // namespace

// Bytes after a slice of rows: room for the row converter's four-byte stores.
constexpr std::size_t INPUT_TAIL_BYTES = 64;
// Filtered rows deflated at once, at most (or a single row, if longer).
constexpr std::size_t SLICE_BYTES = std::size_t{1} << 20;
// Deflate's output at most per IDAT chunk.
constexpr std::size_t IDAT_BYTES = std::size_t{1} << 20;

void prepare_png_encoder() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The calls an image makes, on a little image-like data.
        std::vector<unsigned char> in(64 * 1024), out(128 * 1024), level(ISAL_DEF_LVL1_DEFAULT);
        for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<unsigned char>(i % 1021 < 900 ? 255 : i * 7);
        isal_zstream stream;
        isal_deflate_init(&stream);
        stream.level = 1;
        stream.level_buf = level.data();
        stream.level_buf_size = static_cast<std::uint32_t>(level.size());
        stream.gzip_flag = IGZIP_ZLIB;
        stream.flush = NO_FLUSH;
        stream.next_out = out.data();
        stream.avail_out = static_cast<std::uint32_t>(out.size());
        for (const bool last : {false, true}) {
            stream.next_in = in.data();
            stream.avail_in = static_cast<std::uint32_t>(in.size());
            stream.end_of_stream = last ? 1 : 0;
            isal_deflate(&stream);
        }
        crc32_gzip_refl(0, out.data(), out.size() - stream.avail_out);
        clear_upper_vector_state();
    });
}

// The filtered rows are deflated in slices of about a megabyte, whatever
// bands of rows they come in (the compressed bytes depend on where its input
// is cut); every full output buffer becomes one IDAT chunk.
struct PngRowEncoder::State {
    State(const std::string& path, const std::string& name_, int width_, int height_, double dpi,
          RowObserver* observer_, SpareThreads* spare_)
        : out(path), name(name_), width(width_), height(height_), observer(observer_), spare(spare_) {
        begin(dpi);
    }
    State(std::string& bytes, const std::string& name_, int width_, int height_, double dpi,
          RowObserver* observer_, SpareThreads* spare_)
        : out(bytes), name(name_), width(width_), height(height_), observer(observer_), spare(spare_) {
        begin(dpi);
    }
    State(AtomicOutputFile& file, int width_, int height_, double dpi, RowObserver* observer_, SpareThreads* spare_)
        : out(file), name(file.path().string()), width(width_), height(height_), observer(observer_), spare(spare_) {
        begin(dpi);
    }
    ~State() { keep_encoder_memory(std::move(memory)); }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    void begin(double dpi) {
        prepare_png_encoder();
        static constexpr unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
        out.write(signature, 8);

        unsigned char ihdr[13];
        PngStream::put32(ihdr, static_cast<std::uint32_t>(width));
        PngStream::put32(ihdr + 4, static_cast<std::uint32_t>(height));
        ihdr[8] = 8;   // bit depth
        ihdr[9] = 2;   // colour type: RGB
        ihdr[10] = 0;  // deflate
        ihdr[11] = 0;  // adaptive filtering, type 0 used on every row
        ihdr[12] = 0;  // no interlace
        out.chunk("IHDR", ihdr, sizeof ihdr);

        unsigned char phys[9];
        const auto per_metre = static_cast<std::uint32_t>(std::lround(dpi / 0.0254));
        PngStream::put32(phys, per_metre);
        PngStream::put32(phys + 4, per_metre);
        phys[8] = 1;  // unit: metre
        out.chunk("pHYs", phys, sizeof phys);

        const std::size_t row_bytes = 1 + 3 * static_cast<std::size_t>(width);
        rows_per_slice = std::max(1, static_cast<int>(SLICE_BYTES / row_bytes));
        const std::size_t slice = row_bytes * static_cast<std::size_t>(rows_per_slice) + INPUT_TAIL_BYTES;
        if (memory->in.capacity() < slice) {
            // Exactly the room a slice of any image up to 350 000 pixels wide
            // takes (growing would double it).
            memory->in = {};
            memory->in.reserve(std::max(slice, SLICE_BYTES + INPUT_TAIL_BYTES));
        }
        memory->in.resize(slice);
        memory->level.resize(ISAL_DEF_LVL1_DEFAULT);
        dst = memory->in.data();

        isal_deflate_init(&stream);
        stream.level = 1;
        stream.level_buf = memory->level.data();
        stream.level_buf_size = static_cast<std::uint32_t>(memory->level.size());
        stream.gzip_flag = IGZIP_ZLIB;
        stream.flush = NO_FLUSH;
        if (height == 0) pump(true);
    }

    void pump(bool last) {
        // The output buffer of the thread this runs on (a screen copy's
        // encoder may run on a spare thread).
        std::vector<unsigned char>& deflated = thread_encoder_memory().deflated;
        deflated.resize(IDAT_BYTES);
        stream.end_of_stream = last ? 1 : 0;
        do {
            stream.next_out = deflated.data();
            stream.avail_out = static_cast<std::uint32_t>(deflated.size());
            const int status = isal_deflate(&stream);
            clear_upper_vector_state();
            if (status != COMP_OK) throw OutputFileError(fmt::format("cannot write '{}': compression failed", name));
            const std::size_t produced = deflated.size() - stream.avail_out;
            if (produced > 0) out.chunk("IDAT", deflated.data(), produced);
        } while (stream.avail_in > 0 || stream.avail_out == 0 || (last && stream.internal_state.state != ZSTATE_END));
    }

    // Deflates the rows converted so far (a full slice, or the image's last).
    void deflate_slice() {
        unsigned char* const in = memory->in.data();
        const auto size = static_cast<std::uint32_t>(dst - in);
        const bool last = rows_added == height;
        stream.next_in = in;
        if (!started) {
            // ISA-L's level-1 deflate (2.30, AVX2 version), on the first byte
            // of a stream, hashes bits of the isal_zstream's own address where
            // it means to hash the third byte, and files that byte's position
            // under the result. Matches later found through that entry are
            // valid, but which ones it finds then depends on where `stream`
            // lies: on the stack or heap of whichever thread writes the image,
            // so the same pixels gave other bytes on another thread or in
            // another run. Its first pass over the input stops ISAL_LOOK_AHEAD
            // bytes short of the end unless the stream ends there; given
            // ISAL_LOOK_AHEAD + 1 bytes, that pass covers the first byte alone
            // and stops before filing anything else, and the next pass hashes
            // the data afresh. A stream that short goes in whole here and ends
            // with a call without input.
            started = true;
            stream.avail_in = std::min<std::uint32_t>(size, ISAL_LOOK_AHEAD + 1);
            pump(false);
        }
        stream.avail_in = size - static_cast<std::uint32_t>(stream.next_in - in);
        pump(last);
        dst = in;
        rows_in_slice = 0;
    }

    void add_rows(std::uint32_t* rows, int count, int stride_bytes, std::uint32_t refill) {
        if (finished) throw std::logic_error(fmt::format("'{}': rows handed in after the image was finished", name));
        if (count < 0 || count > height - rows_added)
            throw std::logic_error(fmt::format("'{}': {} rows handed in, {} still to come", name, count, height - rows_added));
        // The observer's part on a spare thread, for a band worth the hand-over.
        RowsBesideGuard beside;
        RowObserver* inline_observer = observer;
        if (observer != nullptr && spare != nullptr && count >= 4 * RowsBeside::STEP) {
            auto shared = std::make_shared<RowsBeside>();
            RowObserver* const shown = observer;
            const bool started_beside = spare->run([shared, rows, width = width, count, stride_bytes, shown] {
                shared->show(rows, width, count, stride_bytes, shown);
            });
            if (started_beside) {
                beside.rows_ = std::move(shared);
                inline_observer = nullptr;
            }
        }
        for (int y = 0; y < count; ++y) {
            if (beside.rows_ && y % RowsBeside::STEP == 0) beside.rows_->wait_for_rows(std::min(count, y + RowsBeside::STEP));
            const std::size_t offset = static_cast<std::size_t>(y) * static_cast<std::size_t>(stride_bytes);
            auto* row = reinterpret_cast<std::uint32_t*>(reinterpret_cast<unsigned char*>(rows) + offset);
            unsigned char* const converted = dst;
            dst = convert_and_refill_row(row, width, stride_bytes / 4, dst, refill);
            // The converted row, while it is in cache.
            if (inline_observer != nullptr) inline_observer->add_row(converted + 1);
            ++rows_added;
            if (++rows_in_slice == rows_per_slice || rows_added == height) deflate_slice();
        }
        if (beside.rows_) {
            beside.rows_->wait_finished();
            if (beside.rows_->failure) std::rethrow_exception(beside.rows_->failure);
        }
    }

    void finish() {
        if (finished) throw std::logic_error(fmt::format("'{}': finished twice", name));
        if (rows_added != height)
            throw std::logic_error(fmt::format("'{}': {} of {} rows handed in", name, rows_added, height));
        out.chunk("IEND", nullptr, 0);
        out.close();
        finished = true;
    }

    PngStream out;
    std::string name;
    int width, height;
    RowObserver* observer;
    SpareThreads* spare;
    std::unique_ptr<EncoderMemory> memory = take_encoder_memory();
    isal_zstream stream{};
    int rows_per_slice = 1;
    unsigned char* dst = nullptr;  // next byte of the slice being filled
    int rows_in_slice = 0;
    int rows_added = 0;
    bool started = false;
    bool finished = false;
};

PngRowEncoder::PngRowEncoder(const std::string& path, int width, int height, double dpi, RowObserver* observer)
    : state_(std::make_unique<State>(path, path, width, height, dpi, observer, nullptr)) {}

PngRowEncoder::PngRowEncoder(std::string& memory, const std::string& name, int width, int height, double dpi,
                             RowObserver* observer, SpareThreads* spare)
    : state_(std::make_unique<State>(memory, name, width, height, dpi, observer, spare)) {}

PngRowEncoder::PngRowEncoder(AtomicOutputFile& file, int width, int height, double dpi, RowObserver* observer,
                             SpareThreads* spare)
    : state_(std::make_unique<State>(file, width, height, dpi, observer, spare)) {}

PngRowEncoder::~PngRowEncoder() = default;

void PngRowEncoder::add_rows_and_refill(std::uint32_t* rows, int count, int stride_bytes, std::uint32_t refill) {
    state_->add_rows(rows, count, stride_bytes, refill);
}

void PngRowEncoder::finish() { state_->finish(); }

void write_png_argb32_and_refill(const std::string& path, std::uint32_t* pixels, int width, int height,
                                 int stride_bytes, double dpi, std::uint32_t refill, RowObserver* observer) {
    PngRowEncoder encoder(path, width, height, dpi, observer);
    encoder.add_rows_and_refill(pixels, height, stride_bytes, refill);
    encoder.finish();
}

std::string png_argb32_and_refill(const std::string& name, std::uint32_t* pixels, int width, int height,
                                  int stride_bytes, double dpi, std::uint32_t refill, RowObserver* observer,
                                  SpareThreads* spare) {
    std::string bytes;
    PngRowEncoder encoder(bytes, name, width, height, dpi, observer, spare);
    encoder.add_rows_and_refill(pixels, height, stride_bytes, refill);
    encoder.finish();
    return bytes;
}

}  // namespace mst::plot
