// scene_dump.cpp - the readable form of object and scene files.
#include "tools/scene_dump.h"

#include "engine/scene/bigendian.h"
#include "engine/scene/face_layout.h"
#include "engine/scene/scene.h"
#include "engine/scene/scene_files.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace vyn::tools {

namespace {

// Reads inside one byte range; every read outside it yields nothing.
class Bytes {
public:
    // Keeps a view, not a copy, so the caller's bytes must outlive this object.
    explicit Bytes(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    size_t size() const { return bytes_.size(); }
    // Compares n with what is left instead of adding at + n, which could wrap. With 20 bytes,
    // has(12, 12) passes the first test and fails the second, since 12 is more than 8.
    bool has(size_t at, size_t n) const { return at <= bytes_.size() && n <= bytes_.size() - at; }
    // Makes no range test of its own: the caller must first establish that four bytes exist, as
    // dumpObjectFile does with has(0, 12) before reading offset 4.
    uint32_t big32(size_t at) const { return be::readU32(bytes_.data() + at); }
    uint32_t little32(size_t at) const {
        return uint32_t(bytes_[at]) | (uint32_t(bytes_[at + 1]) << 8) | (uint32_t(bytes_[at + 2]) << 16) |
               (uint32_t(bytes_[at + 3]) << 24);
    }
    const uint8_t* at(size_t offset) const { return bytes_.data() + offset; }
    std::string tag(size_t at) const { return printable(reinterpret_cast<const char*>(bytes_.data() + at), 4); }

    static std::string printable(const char* text, size_t n) {
        std::string out;
        for (size_t i = 0; i < n; ++i) {
            unsigned char c = static_cast<unsigned char>(text[i]);
            // Quotes and backslashes are escaped along with control and non-ASCII bytes, so a name
            // shown in quotes has a clear end and cannot break the line: a newline byte comes out
            // as \x0A.
            if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
                out += static_cast<char>(c);
            } else {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02X", c);
                out += hex;
            }
        }
        return out;
    }

private:
    std::span<const uint8_t> bytes_;
};

float bitsFloat(uint32_t bits) {
    float f;
    // Copying the bytes reinterprets them without breaking the aliasing rules, as a pointer cast
    // would.
    std::memcpy(&f, &bits, 4);
    return f;
}

// Gathers the text and the problem count together. Findings must go through problem(), not line(),
// because sceneDumpCommand derives its exit status from the count.
class Writer {
public:
    void line(const std::string& text) { dump_.text += text + "\n"; }
    void problem(const std::string& text) {
        dump_.text += "! " + text + "\n";
        ++dump_.problems;
    }
    Dump take() { return std::move(dump_); }

private:
    Dump dump_;
};

std::string num(int64_t v) { return std::to_string(v); }

// ---- objects ------------------------------------------------------------------

void dumpPoints(const Bytes& b, size_t body, uint32_t length, Writer& out, int64_t& pointCount) {
    uint32_t n = length / 12;
    out.line("  " + num(n) + " points" + (length % 12 ? " (" + num(length % 12) + " bytes left over)" : ""));
    if (n > static_cast<uint32_t>(kMaxModelPoints))
        out.problem(num(n) + " points; a model holds at most " + num(kMaxModelPoints));
    for (uint32_t i = 0; i < n; ++i) {
        size_t p = body + 12 * size_t(i);
        float x = bitsFloat(b.big32(p)), y = bitsFloat(b.big32(p + 4)), z = bitsFloat(b.big32(p + 8));
        out.line("  point " + num(i) + ": " + floatText(x) + " " + floatText(y) + " " + floatText(z));
        if (x == -1.0f && y == -1.0f && z == -1.0f) out.problem("point " + num(i) + " is the terminator (-1, -1, -1)");
    }
    // Counts the listed points, including those over the limit or equal to the terminator;
    // dumpFaces checks vertex numbers against this value.
    pointCount = n;
}

// A record of W bytes in file order, widened to 480 bytes of machine-order
// face with the bytes beyond W zero.
Face faceOfRecord(const Bytes& b, size_t at, uint32_t w) {
    uint8_t record[sizeof(Face)] = {};
    std::memcpy(record, b.at(at), w);
    // The swap comes after the copy into the zero-filled buffer, so it works on a full-size record
    // even when w is small.
    swapFaceByteOrder(record);
    Face face;
    std::memcpy(&face, record, sizeof face);
    return face;
}

void dumpFaces(const Bytes& b, size_t body, uint32_t length, uint32_t w, int64_t pointCount, Writer& out) {
    // Protects the division by w below and the fixed buffer in faceOfRecord. A negative W arrives
    // here as a huge unsigned number and is rejected too.
    if (w < 1 || w > 480) {
        out.problem("record length W " + num(w) + " outside 1..480; the faces are not read");
        return;
    }
    // Rounds up, so a partial last record counts: 100 bytes with W 48 give 147 / 48 = 3 records.
    // The sum is made in 64 bits so that a large length cannot wrap.
    uint64_t records = (uint64_t(length) + w - 1) / w;
    out.line("  " + num(int64_t(records)) + " records of " + num(w) + " bytes" +
             (w < 156 ? " (too short for texture coordinates)" : "") + (w < 24 ? " (too short for the surface)" : ""));
    bool ended = false;
    for (uint64_t k = 0; k < records; ++k) {
        size_t at = body + size_t(k) * w;
        // The test is against the end of the file, not of the chunk, so a rounded-up last record
        // may take in bytes that follow the chunk.
        if (!b.has(at, w)) {
            out.problem("record " + num(int64_t(k)) + " runs past the end of the file");
            break;
        }
        Face face = faceOfRecord(b, at, w);
        // A first vertex of -1 alone marks the end of the list. Records after it are counted in
        // the dump but not decoded.
        if (face.vertex0 == -1) {
            out.line("  terminator (record " + num(int64_t(k)) + ")");
            ended = true;
            if (k + 1 < records) out.line("  " + num(int64_t(records - k - 1)) + " records after the terminator");
            break;
        }
        std::string text = "  face " + num(int64_t(k)) + ": vertices " + num(face.vertex0) + " " + num(face.vertex1) +
                           " " + num(face.vertex2) + " surface " + num(face.surface);
        text += " uv " + floatText(face.u0) + " " + floatText(face.v0) + "  " + floatText(face.u1) + " " +
                floatText(face.v1) + "  " + floatText(face.u2) + " " + floatText(face.v2);
        out.line(text);
        // A pointCount of -1 means that no points came before these faces; the vertex check is
        // then skipped, as there is nothing to compare with.
        for (int32_t v : {face.vertex0, face.vertex1, face.vertex2})
            if (pointCount >= 0 && (v < 0 || v >= pointCount))
                out.problem("face " + num(int64_t(k)) + ": vertex " + num(v) + " outside the " + num(pointCount) +
                            " points");
        if (face.surface < 0 || face.surface > 9)
            out.problem("face " + num(int64_t(k)) + ": surface " + num(face.surface) + " outside 0..9");
    }
    if (!ended) out.problem("the face list has no terminator record");
}

} // namespace

std::string floatText(float value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char text[32];
    // to_chars writes the shortest text that reads back as the same float, whatever the locale;
    // 0.1f becomes 0.1. NaN and the infinities were given fixed spellings above.
    auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

namespace {

// The object reader's own verdict on the file, as the last line of its dump.
void readerVerdict(std::span<const uint8_t> bytes, Writer& out) {
    Model model;
    const ObjectStatus status = parseObjectFile(bytes, model);
    if (status == ObjectStatus::ok)
        out.line("the reader takes it: " + num(model.pointCount) + " points, " + num(model.faceCount) + " faces");
    else out.problem(std::string("the reader rejects it: ") + describe(status));
    clearModel(model);
}

} // namespace

Dump dumpObjectFile(std::span<const uint8_t> bytes) {
    Bytes b(bytes);
    Writer out;
    out.line("object file, " + num(int64_t(b.size())) + " bytes");
    // The tag, form length and type take 12 bytes. A shorter file has nothing to walk, so the dump
    // holds just its size and the reader's verdict.
    if (!b.has(0, 12)) {
        readerVerdict(bytes, out);
        return out.take();
    }
    if (std::memcmp(b.at(0), "FORM", 4) != 0) out.problem("starts with \"" + b.tag(0) + "\", not \"FORM\"");
    int32_t form = static_cast<int32_t>(b.big32(4));
    out.line("form length " + num(form) + ", type \"" + b.tag(8) + "\"");
    if (std::memcmp(b.at(8), "HOBJ", 4) != 0) out.problem("form type is not \"HOBJ\"");
    // The form length counts what follows the first 8 bytes: in a file of 100 bytes it can be at
    // most 92. A mismatch is reported and the walk still goes on.
    if (int64_t(form) > int64_t(b.size()) - 8)
        out.problem("form length " + num(form) + " runs past the end of the file (" + num(int64_t(b.size()) - 8) +
                    " bytes follow it)");

    // The type tag is part of the form length, hence minus 4, while the first chunk starts at
    // offset 12. A form length of 4 or less, negative ones included, leaves no chunks to read.
    int64_t remaining = int64_t(form) - 4;
    size_t at = 12;
    int64_t pointCount = -1;
    bool sawPoints = false;
    while (remaining > 0) {
        if (!b.has(at, 12)) {
            // Ending exactly at the end of the file is not reported here, even if the form length
            // promised more; a partly present header is.
            if (at < b.size()) out.problem("chunk header at " + num(int64_t(at)) + " cut short by the end of the file");
            break;
        }
        std::string tag = b.tag(at);
        int32_t length = static_cast<int32_t>(b.big32(at + 4));
        int32_t w = static_cast<int32_t>(b.big32(at + 8));
        out.line("chunk \"" + tag + "\" at " + num(int64_t(at)) + ": L " + num(length) + " W " + num(w));
        size_t body = at + 12;
        remaining -= 12;
        // Has to stop here: a negative length would raise remaining and turn into a huge unsigned
        // body size below.
        if (length < 0) {
            out.problem("negative chunk length; the chunk list ends here");
            break;
        }
        bool isMain = tag == "MAIN";
        // MAIN moves the position by W, other chunks by L. With L 244 and W 100, the next header
        // is sought 100 bytes past the body's start, yet remaining drops by 244.
        uint32_t consumed = isMain ? static_cast<uint32_t>(std::max(w, 0)) : static_cast<uint32_t>(length);
        if (!b.has(body, consumed)) {
            out.problem("the body runs past the end of the file (" + num(int64_t(b.size() - std::min(body, b.size()))) +
                        " bytes left)");
            if (tag == "PNTS" || tag == "POLS") {
                // Show what is there: the readers stop at the end of the file.
                consumed = static_cast<uint32_t>(b.size() - std::min(body, b.size()));
            } else {
                break;
            }
        }
        if (tag == "PNTS") {
            // Rounded down to whole points of three 4-byte floats, so a body cut off in the middle
            // of a point is read up to the last complete one.
            dumpPoints(b, body, consumed - consumed % 12, out, pointCount);
            sawPoints = true;
        } else if (tag == "POLS") {
            // The face check knows the points only if PNTS came earlier in the file; otherwise -1
            // is passed.
            dumpFaces(b, body, std::min<uint32_t>(consumed, static_cast<uint32_t>(length)), static_cast<uint32_t>(w),
                      sawPoints ? pointCount : -1, out);
        } else if (isMain) {
            if (w < 0 || w > 244) out.problem("header of " + num(w) + " bytes; at most 244");
            if (w != length) out.problem("L and W differ; the loader reads W bytes and counts L");
            std::string words;
            // Shows at most 16 words, and k + 4 <= consumed keeps a last partial word from being
            // read.
            for (uint32_t k = 0; k + 4 <= consumed && k < 16 * 4; k += 4) words += " " + num(b.big32(body + k));
            out.line("  header words:" + words + (consumed > 64 ? " ..." : ""));
        } else {
            out.line("  skipped");
        }
        // After a PNTS or POLS body cut short, this lands exactly on the end of the file, and the
        // header test at the top of the loop ends the walk.
        at = body + consumed;
        remaining -= length;
    }
    // The verdict comes from the real parser on the same bytes, independent of the walk above, so
    // the two can be compared.
    readerVerdict(bytes, out);
    return out.take();
}

namespace {

std::string keyText(const char* track, const Keyframe& k) {
    std::string text = std::string(track) + " " + floatText(k.time) + " " + floatText(k.value);
    // The same key fields mean different things by kind: tcb prints three of them, bezier four,
    // linear and constant none. A linear key on positionX at time 2 with value 1.5 reads
    // "positionX 2 1.5 linear".
    switch (k.interpolation) {
    case kInterpolationTcb:
        return text + " tcb " + floatText(k.tensionOrInHandleTime) + " " + floatText(k.continuityOrInHandleValue) +
               " " + floatText(k.biasOrOutHandleTime);
    case kInterpolationTangents1:
    case kInterpolationTangents2:
        return text + (k.interpolation == kInterpolationTangents1 ? " tangents " : " tangents2 ") +
               floatText(k.inTangentOrOutHandleValue) + " " + floatText(k.outTangent);
    case kInterpolationLinear: return text + " linear";
    case kInterpolationConstant: return text + " constant";
    case kInterpolationBezier:
        return text + " bezier " + floatText(k.tensionOrInHandleTime) + " " + floatText(k.continuityOrInHandleValue) +
               " " + floatText(k.biasOrOutHandleTime) + " " + floatText(k.inTangentOrOutHandleValue);
    default: return text + " kind " + std::to_string(k.interpolation) + " (evaluates to 0)";
    }
}

// Indexed by a track's place in the record, so the order is that of the file, with rotationY ahead
// of rotationX; looksLikeSceneFile uses the same indexes.
const char* const kTrackNames[kTrackCount] = {"positionX", "positionY", "positionZ",    "rotationY",
                                              "rotationX", "rotationZ", "objectScaleX", "objectScaleY"};

} // namespace

Dump dumpSceneFile(std::span<const uint8_t> bytes) {
    Bytes b(bytes);
    Writer out;
    size_t records = 0;
    // Entries are counted up to the first one whose name is empty, the capacity or the end of the
    // file. The size test must precede the read of the name's first byte.
    while (records < static_cast<size_t>(kEntryCapacity) && records * kSceneRecordSize < b.size() &&
           b.at(records * kSceneRecordSize)[0] != 0)
        ++records;
    out.line("scene file, " + num(int64_t(b.size())) + " bytes, " + num(int64_t(records)) + " entries");
    if (records > static_cast<size_t>(kModelSlots))
        out.problem(num(int64_t(records)) + " entries; a scene holds at most " + num(kModelSlots));
    if (records == static_cast<size_t>(kEntryCapacity) && b.size() > records * kSceneRecordSize)
        out.line(num(int64_t(b.size() - records * kSceneRecordSize)) + " bytes after the 100th record are not read");

    for (size_t r = 0; r < records; ++r) {
        // The loader reads into a zero-filled buffer: a record cut short by
        // the end of the file reads as zeros beyond it.
        uint8_t record[kSceneRecordSize] = {};
        size_t start = r * kSceneRecordSize;
        // Cannot wrap: the count above admitted this record only because its start lies inside the
        // file.
        size_t available = std::min<size_t>(kSceneRecordSize, b.size() - start);
        std::memcpy(record, b.at(start), available);
        if (available < static_cast<size_t>(kSceneRecordSize))
            out.problem("record " + num(int64_t(r)) + " is cut short: " + num(int64_t(available)) + " of " +
                        num(kSceneRecordSize) + " bytes (the rest reads as zero)");
        const char* name = reinterpret_cast<const char*>(record);
        size_t nameLength = strnlen(name, 1024);
        out.line("entry " + num(int64_t(r)) + " \"" + Bytes::printable(name, std::min<size_t>(nameLength, 1024)) +
                 "\"");
        if (nameLength == 1024) out.problem("the name has no terminator within its 1024 bytes");
        if (nameLength >= static_cast<size_t>(kEntryNameSize))
            out.problem("name of " + num(int64_t(nameLength)) + " characters; an entry holds at most 255");
        for (int t = 0; t < kTrackCount; ++t) {
            // The name takes 1024 bytes and each track 1084: a 4-byte count and 30 keys of 36
            // bytes. Track 2 therefore starts at 1024 + 2168 = 3192.
            const uint8_t* track = record + 1024 + 1084 * t;
            int32_t count;
            // Counts and keys are copied in machine byte order, unlike the big-endian numbers of
            // object files.
            std::memcpy(&count, track, 4);
            if (count < 0 || count > kMaxKeys)
                out.problem(std::string(kTrackNames[t]) + ": key count " + num(count) + " outside 0..30");
            if (count == 0) out.line("  " + std::string(kTrackNames[t]) + ": no keys (evaluates to 0)");
            // A bad count is reported but does not steer the loop out of the record: 31 lists 30
            // keys, -1 lists none.
            int listed = std::clamp<int32_t>(count, 0, kMaxKeys);
            float previous = 0.0f;
            for (int k = 0; k < listed; ++k) {
                Keyframe key;
                std::memcpy(&key, track + 4 + 36 * k, sizeof key);
                out.line("  " + keyText(kTrackNames[t], key));
                // Written as a negated range so that a NaN time, which fails both comparisons, is
                // reported as well.
                if (!(key.time >= 0.0f && key.time <= kSceneEndTime))
                    out.problem(std::string(kTrackNames[t]) + " key " + num(k) + ": time outside 0..16.666666");
                // Equal times pass; the k > 0 test keeps the first key from being compared with
                // the initial 0.
                if (k > 0 && key.time < previous)
                    out.problem(std::string(kTrackNames[t]) + " key " + num(k) + ": earlier than the key before it");
                previous = key.time;
            }
        }
    }
    return out.take();
}

// Only the first four bytes decide. Whatever does not start with FORM, including input shorter
// than that, is dumped as a scene.
Dump dumpFile(std::span<const uint8_t> bytes) {
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), "FORM", 4) == 0) return dumpObjectFile(bytes);
    return dumpSceneFile(bytes);
}

// Judges by the first entry alone: its name, then its key counts. `why` is set only when the
// answer is false, and is worded to follow a file name.
bool looksLikeSceneFile(std::span<const uint8_t> bytes, std::string& why) {
    if (bytes.empty()) {
        why = "is empty, neither a scene nor an object file";
        return false;
    }
    if (bytes[0] == 0) return true; // a scene without entries
    // The first entry's name: printable text, ended within its 1024 bytes.
    const size_t limit = std::min<size_t>(bytes.size(), 1024);
    size_t length = 0;
    while (length < limit && bytes[length] != 0) {
        if (bytes[length] < 0x20 || bytes[length] >= 0x7F) {
            why = "is not a scene or object file (it starts with \"" +
                  Bytes::printable(reinterpret_cast<const char*>(bytes.data()), std::min<size_t>(bytes.size(), 8)) +
                  "\")";
            return false;
        }
        ++length;
    }
    // Reached both by a file that ends inside the name, such as 300 printable bytes without a
    // zero, and by a name that fills all 1024 bytes.
    if (length == limit) {
        why = "is not a scene or object file (text without the end of a scene entry's name)";
        return false;
    }
    // Every key count of the first record that the file holds is 0..30.
    for (int t = 0; t < kTrackCount; ++t) {
        const size_t at = 1024 + 1084 * static_cast<size_t>(t);
        // Offsets grow with t, so once one count lies past the end the later ones do too. A file
        // cut short there is still accepted on the counts it holds.
        if (at + 4 > bytes.size()) break;
        int32_t count;
        std::memcpy(&count, bytes.data() + at, 4);
        if (count < 0 || count > kMaxKeys) {
            why = "is not a scene or object file (its first entry's " + std::string(kTrackNames[t]) +
                  " has a key count of " + num(count) + ")";
            return false;
        }
    }
    return true;
}

} // namespace vyn::tools
