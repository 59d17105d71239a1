// join_command.cpp - `vyn join A B -o OUT`: the whole edit of two clips.
//
// The output is A up to the offset, the transition over the overlap (A's
// frames from the offset on against B's from its start), then the rest of
// B: offset + length of B in all, at A's frame rate, size and pixel aspect,
// with timestamps counted from 0. The sound of A and B is crossfaded over
// the transition (linearly); a clip without sound counts as silence.
//
// Work is split over threads: one decodes A and B in order and hands out
// frames; N render threads convert the pictures, render transition fields
// (each with its own operator instance: in this process for one job, in a
// worker process each for more) and convert the results for the encoder;
// the calling thread encodes in order and reports progress. The queues
// between them are bounded, so memory does not grow with the clips.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <sched.h>

#include "app/arguments.h"
#include "app/field_renderer.h"
#include "app/media/atomic_file.h"
#include "app/video/clip.h"
#include "app/video/output.h"
#include "app/video/reader.h"
#include "cli/commands.h"
#include "cli/progress.h"
#include "cli/queues.h"
#include "colour/ycbcr.h"

namespace vyn::cli {

using namespace vyn::app;

namespace {

struct JoinOptions {
    std::string a;
    std::string b;
    std::string output;
    std::string op = "vyn4";
    double duration = 1.0;
    std::optional<double> offset;
    int jobs = 1;
    bool quiet = false;
    bool timings = false;
    std::vector<std::string> operatorFlags;
};

// The cores this process may run on: fewer than the machine's under
// taskset or a container's CPU set, which is what the encoder and decoders
// count for their own threads too.
int machineCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    int cores = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
    if (cores <= 0) cores = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(cores, 1, 64);
}

// Decoding threads of each clip. One H.264 thread decodes 1080p at 70 to a
// hundred frames a second, and a join on every core of this machine writes
// about forty (the encoder's pace), a field taking a frame of each clip:
// two threads a clip from four jobs on keep up with that with room to
// spare. More threads than that only add start-up time (every thread is
// filled with frames before the first comes out) and CPU time: frame
// threads cost in each other's way (a 1080p H.264 clip took 3.8 s of CPU
// with two threads and 4.2 s with four, 3.4 s with one), which is taken
// from the encoder. The frames are the same for any number of threads.
int decoderThreads(int jobs) { return std::min(2, 1 + jobs / 4); }

void printJoinHelp() {
    std::printf("usage: vyn join A B -o OUT [--op OP] [--duration SECONDS] [--offset SECONDS]\n"
                "                [--jobs N] [--quiet] [--crf N] [--encoder-preset NAME] [--format NAME] [--preset NAME]\n"
                "                [--alpha] [setting flags]\n\n"
                "Joins clip A and clip B with a transition of operator OP, like ffmpeg's xfade and\n"
                "acrossfade: A up to the offset, the transition over the overlap, then the rest of\n"
                "B. The output has A's frame rate, size and pixel aspect; B is converted to them.\n\n"
                "  A, B                       clips: anything FFmpeg reads, - for standard input\n"
                "  -o OUT                     NAME.mp4 (H.264), .mov (ProRes), .mkv (FFV1), .webm (VP9),\n"
                "                             .y4m, NAME_%%04d.png, or - (standard output: Y4M, or\n"
                "                             --format mp4 for fragmented H.264; also mov, mkv, webm)\n"
                "  --op OP                    the operator, vyn1..vyn5 (default: vyn4)\n"
                "  --duration SECONDS         length of the transition (default: 1)\n"
                "  --offset SECONDS           where in A the transition starts (default: the end of A\n"
                "                             minus the duration)\n"
                "  --jobs N                   fields rendered in parallel, 1..64 (default: the cores\n"
                "                             this process may use, here %d)\n"
                "  --quiet                    no progress and no notes\n"
                "  --timings                  at the end, the cost per frame of decoding, converting,\n"
                "                             rendering and encoding\n\n"
                "Setting flags, as vyn render takes them:\n",
                machineCores());
    printOperatorFlags(vyn4Variant());
}

JoinOptions parseJoinArguments(int argc, char** argv, bool& help) {
    JoinOptions o;
    o.jobs = machineCores();
    help = false;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&](const char* flag) -> std::string {
            if (i + 1 >= argc) throw UsageError(std::string(flag) + " needs a value");
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") help = true;
        else if (arg == "-o" || arg == "--output") o.output = value("-o");
        else if (arg == "--op") o.op = value("--op");
        else if (arg == "--duration") o.duration = parseSeconds("--duration", value("--duration"));
        else if (arg == "--offset") o.offset = parseSeconds("--offset", value("--offset"));
        else if (arg == "--jobs") o.jobs = static_cast<int>(parseRanged("--jobs", value("--jobs"), 1, 64));
        else if (arg == "--quiet") o.quiet = true;
        else if (arg == "--timings") o.timings = true;
        else if (arg.size() > 1 && arg[0] == '-') {
            const int arity = operatorFlagArity(arg.substr(0, arg.find('=')) == arg ? arg : arg);
            if (arity < 0) throw UsageError("unknown flag " + arg.substr(0, arg.find('=')) + " (see vyn join --help)");
            o.operatorFlags.push_back(arg);
            if (arity == 1) o.operatorFlags.push_back(value(arg.c_str()));
        } else positional.push_back(arg);
    }
    if (help) return o;
    if (positional.size() != 2) throw UsageError("join needs two clips, A and B (see vyn join --help)");
    o.a = positional[0];
    o.b = positional[1];
    if (o.output.empty()) throw UsageError("join needs an output, -o OUT");
    if (o.a == "-" && o.b == "-") throw UsageError("only one of A and B can be standard input");
    if (!(o.duration > 0)) throw UsageError("--duration must be more than 0 seconds");
    return o;
}

// ---- the pipeline ----

struct Work {
    int64_t index = 0; // output frame
    enum Kind { fromA, fromB, field } kind = fromA;
    video::FramePtr a;
    video::FramePtr b;
    uint32_t fieldIndex = 0;
};

struct Done {
    video::FramePtr frame;     // for an encoded output
    hostsim::Picture picture;  // for the host's writers
    std::vector<uint8_t> rgba; // alpha outputs
};

// The first failure of any thread; the others stop when it is set.
class Failure {
public:
    void set(const std::string& message) {
        std::lock_guard lock(mutex_);
        if (message_.empty()) message_ = message;
        failed_ = true;
    }
    bool failed() const { return failed_; }
    std::string message() {
        std::lock_guard lock(mutex_);
        return message_;
    }

private:
    std::mutex mutex_;
    std::string message_;
    std::atomic<bool> failed_{false};
};

// Seconds spent in each stage, summed over the threads that run it.
struct StageTimes {
    std::mutex mutex;
    double convertIn = 0, render = 0, convertOut = 0, encode = 0;
    // Render threads waiting for work, for their renderer and for room
    // ahead of the encoder; the encoder waiting for the next frame.
    double waitWork = 0, waitRender = 0, waitRoom = 0, waitFrame = 0;
    void add(double& stage, double seconds) {
        std::lock_guard lock(mutex);
        stage += seconds;
    }
};

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int64_t framesToSamples(int64_t frames, AVRational rate, int sampleRate) {
    return av_rescale(frames, int64_t{sampleRate} * rate.den, rate.num);
}

std::string seconds(int64_t frames, AVRational rate) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g s", static_cast<double>(frames) * rate.den / rate.num);
    return text;
}

// A clip's frames at A's rate by their timestamps: output frame j shows
// the frame that is showing at time j / rate of A (frames repeated or
// dropped where the rates differ, the frame rate varies or a clip has gaps).
class Retimed {
public:
    Retimed(video::MediaReader& reader, AVRational rate) : timeline_(reader, rate) {}
    video::FramePtr frame(int64_t j) {
        const AVFrame* frame = timeline_.at(j);
        return frame ? video::refFrame(frame) : nullptr;
    }

private:
    video::FrameTimeline timeline_;
};

struct Plan {
    int64_t offsetFrames = -1; // -1: the end of A minus the transition
    int64_t fieldCount = 0;
    // Counted by the decoder when it has read both clips:
    std::atomic<int64_t> total{0};
};

// The sound of A and B as the decoder thread has read it, for the encoder.
// The decoder publishes what its readers hold before it queues a frame, and
// marks a clip ended when it has read it to the end; the encoder mixes what
// is there and never waits for more, so the bounded queues cannot lock.
class SoundFeed {
public:
    explicit SoundFeed(bool wanted) : wanted_(wanted) {}
    // From the decoder thread, which owns the readers.
    void publish(const video::MediaReader& a, const video::MediaReader& b, const Plan& plan) {
        if (!wanted_) return;
        std::lock_guard lock(mutex_);
        append(a.audio(), a_);
        append(b.audio(), b_);
        if (plan.offsetFrames >= 0) offsetFrames_ = plan.offsetFrames;
    }
    void ended(const video::MediaReader& a, const video::MediaReader& b, const Plan& plan, bool aEnded, bool bEnded) {
        if (!wanted_) return;
        publish(a, b, plan);
        std::lock_guard lock(mutex_);
        aEnded_ = aEnded_ || aEnded;
        bEnded_ = bEnded_ || bEnded;
    }

    // Mixes A's sound up to the offset, both crossfaded over the transition,
    // then B's, from the next sample on, up to `limit` (in sample frames of
    // the output) or as far as the sound read so far decides, whichever is
    // less, and appends it to `out`. A sample depends only on its own
    // sample of A and of B, so the mix taken in pieces is the mix taken at
    // once. `limit` is never past the end of the video.
    void mix(int64_t limit, int64_t fieldCount, AVRational rate, video::AudioFormat format, std::vector<float>& out) {
        std::lock_guard lock(mutex_);
        const int ch = format.channels;
        const int64_t aLength = static_cast<int64_t>(a_.size()) / ch;
        const int64_t bLength = static_cast<int64_t>(b_.size()) / ch;
        const int64_t fade = std::max<int64_t>(1, framesToSamples(fieldCount, rate, format.sampleRate));
        // Before the offset is known only A's frames have been queued, so
        // the samples up to `limit` are all before it.
        const bool offsetKnown = offsetFrames_ >= 0;
        const int64_t offset = offsetKnown ? framesToSamples(offsetFrames_, rate, format.sampleRate) : limit;
        int64_t end = limit;
        // A's sound is taken up to the end of the transition, B's from the offset.
        if (!aEnded_ && (!offsetKnown || aLength < offset + fade)) end = std::min(end, aLength);
        if (offsetKnown && !bEnded_ && end > offset) end = std::min(end, offset + bLength);
        out.clear();
        if (end <= mixed_) return;
        out.resize(static_cast<size_t>(end - mixed_) * ch);
        for (int64_t s = mixed_; s < end; ++s) {
            const int64_t sb = s - offset;
            for (int c = 0; c < ch; ++c) {
                const float av = s < aLength ? a_[static_cast<size_t>(s * ch + c)] : 0.0f;
                const float bv = sb >= 0 && sb < bLength ? b_[static_cast<size_t>(sb * ch + c)] : 0.0f;
                float v;
                if (s < offset) v = av;
                else if (sb < fade) {
                    const float t = static_cast<float>((static_cast<double>(sb) + 0.5) / static_cast<double>(fade));
                    v = av * (1.0f - t) + bv * t;
                } else v = bv;
                out[static_cast<size_t>((s - mixed_) * ch + c)] = v;
            }
        }
        mixed_ = end;
    }

private:
    static void append(const std::vector<float>& from, std::vector<float>& to) {
        if (from.size() > to.size()) to.insert(to.end(), from.begin() + static_cast<ptrdiff_t>(to.size()), from.end());
    }

    const bool wanted_;
    std::mutex mutex_;
    std::vector<float> a_, b_;
    int64_t offsetFrames_ = -1;
    bool aEnded_ = false, bEnded_ = false;
    int64_t mixed_ = 0; // sample frames handed to the encoder
};

// With the offset given, A's frames of the transition are decoded alongside
// B's, so that fields are handed out as soon as their frames are there;
// without it the last frames of A are kept until A ends.
void decodeAll(video::MediaReader& a, video::MediaReader& b, Plan& plan, BoundedQueue<Work>& work, SoundFeed& sound) {
    const AVRational rate = a.info().rate;
    Retimed timedA(a, rate);
    int64_t k = 0;
    const auto push = [&](Work item) {
        item.index = k++;
        sound.publish(a, b, plan);
        if (!work.push(std::move(item))) throw std::runtime_error("stopped");
    };
    const auto aEndsEarly = [&](int64_t frames) {
        return RunError("A ('" + a.name() + "', " + seconds(frames, rate) + ") ends before the transition does (" +
                        seconds(plan.offsetFrames + plan.fieldCount, rate) + ")");
    };
    const auto bTooShort = [&](int64_t frames) {
        return RunError("B ('" + b.name() + "', " + seconds(frames, rate) + ") is shorter than the transition (" +
                        seconds(plan.fieldCount, rate) + ")");
    };
    Retimed retimed(b, rate);
    if (plan.offsetFrames >= 0) {
        for (int64_t i = 0; i < plan.offsetFrames; ++i) {
            video::FramePtr frame = timedA.frame(i);
            if (!frame) throw aEndsEarly(i);
            push(Work{0, Work::fromA, std::move(frame), nullptr, 0});
        }
        for (int64_t i = 0; i < plan.fieldCount; ++i) {
            video::FramePtr fromA = timedA.frame(plan.offsetFrames + i);
            if (!fromA) throw aEndsEarly(plan.offsetFrames + i);
            video::FramePtr fromB = retimed.frame(i);
            if (!fromB) throw bTooShort(i);
            push(Work{0, Work::field, std::move(fromA), std::move(fromB), static_cast<uint32_t>(i)});
        }
        a.readToEnd();
        sound.ended(a, b, plan, true, false);
    } else {
        std::deque<video::FramePtr> kept; // A's last frames, those of the transition
        for (int64_t i = 0; video::FramePtr frame = timedA.frame(i); ++i) {
            kept.push_back(std::move(frame));
            if (static_cast<int64_t>(kept.size()) > plan.fieldCount) {
                push(Work{0, Work::fromA, std::move(kept.front()), nullptr, 0});
                kept.pop_front();
            }
        }
        if (static_cast<int64_t>(kept.size()) < plan.fieldCount)
            throw RunError("A ('" + a.name() + "', " + seconds(static_cast<int64_t>(kept.size()), rate) +
                           ") is shorter than the transition (" + seconds(plan.fieldCount, rate) + ")");
        plan.offsetFrames = k;
        a.readToEnd();
        sound.ended(a, b, plan, true, false);
        for (int64_t i = 0; i < plan.fieldCount; ++i) {
            video::FramePtr frame = retimed.frame(i);
            if (!frame) throw bTooShort(i);
            push(Work{0, Work::field, std::move(kept[static_cast<size_t>(i)]), std::move(frame),
                      static_cast<uint32_t>(i)});
        }
    }
    for (int64_t j = plan.fieldCount;; ++j) {
        video::FramePtr frame = retimed.frame(j);
        if (!frame) break;
        push(Work{0, Work::fromB, nullptr, std::move(frame), 0});
    }
    b.readToEnd();
    sound.ended(a, b, plan, true, true);
    plan.total = k;
}

// Straight R'G'B'A of an opaque picture, by the operators' own conversion.
void opaqueRgba(const hostsim::Picture& picture, std::vector<uint8_t>& rgba) {
    rgba.resize(picture.pixels.size() * 4);
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
        const Bgr c = ycbcrToBgr(picture.pixels[i]);
        rgba[i * 4 + 0] = c.red;
        rgba[i * 4 + 1] = c.green;
        rgba[i * 4 + 2] = c.blue;
        rgba[i * 4 + 3] = 255;
    }
}

void note(const JoinOptions& o, const std::string& text) {
    if (!o.quiet) std::fprintf(stderr, "vyn: %s\n", text.c_str());
}

void join(const JoinOptions& o) {
    const RenderFlags flags = parseOperatorFlags(o.op, o.operatorFlags);
    const OperatorSetup& setup = flags.setup;
    // Worker processes are forked before this process starts any thread.
    std::optional<WorkerProcesses> workers;
    if (o.jobs > 1) workers.emplace(o.jobs, setup);

    const bool sound = video::outputCarriesSound(o.output, flags.format);
    const auto open = [&](const std::string& name) {
        try {
            return std::make_unique<video::MediaReader>(name, sound, decoderThreads(o.jobs));
        } catch (const video::MediaError& error) {
            throw RunError(error.what());
        }
    };
    auto a = open(o.a);
    const video::ClipInfo& ia = a->info();
    const int width = ia.width, height = ia.height;
    const AVRational rate = ia.rate;
    const int64_t transitionFrames = std::max<int64_t>(1, std::llround(o.duration * av_q2d(rate)));
    // More fields than a clip may have frames is refused once B is read;
    // the operators count fields in 32 bits.
    const auto fieldCount = static_cast<uint32_t>(std::min(transitionFrames, video::kMaxFrames));
    // The workers set their operators up while B and the encoder are opened
    // and the first frames decoded (if anything below fails, they stop).
    std::vector<std::unique_ptr<FieldRenderer>> renderers(static_cast<size_t>(o.jobs));
    if (workers)
        for (int t = 0; t < o.jobs; ++t)
            renderers[static_cast<size_t>(t)] = workers->renderer(t, width, height, fieldCount);
    auto b = open(o.b);
    const video::ClipInfo& ib = b->info();
    for (auto* clip : {a.get(), b.get()}) {
        if (clip->info().still)
            throw RunError("'" + clip->name() +
                           "' is a still picture; vyn join joins clips (vyn render takes pictures)");
        try {
            if (!clip->hasFrame()) throw RunError("'" + clip->name() + "' has no frames");
        } catch (const video::MediaError& error) {
            throw RunError(error.what());
        }
    }
    if (ib.width != width || ib.height != height)
        note(o, "B is " + std::to_string(ib.width) + "x" + std::to_string(ib.height) + ", scaled to A's " +
                    std::to_string(width) + "x" + std::to_string(height));
    if (av_cmp_q(ib.rate, rate) != 0)
        note(o, "B is " + video::rateText(ib.rate) + " fps, converted to A's " + video::rateText(rate) +
                    " fps (frames repeated or dropped)");
    const std::string formatA = video::describeFormat(ia.format, ia.tags);
    const std::string formatB = video::describeFormat(ib.format, ib.tags);
    if (formatA != formatB) note(o, "B is " + formatB + ", A " + formatA + "; both are converted to the output's");
    if (av_cmp_q(ib.aspect, ia.aspect) != 0)
        note(o, "B's pixel aspect " + std::to_string(ib.aspect.num) + ":" + std::to_string(ib.aspect.den) +
                    " differs from A's; the output keeps A's");

    Plan plan;
    plan.fieldCount = transitionFrames;
    if (o.offset) plan.offsetFrames = std::llround(*o.offset * av_q2d(rate));

    video::AudioFormat audio;
    const video::AudioFormat source = ia.audio.sampleRate > 0 ? ia.audio : ib.audio;
    if (sound && source.sampleRate > 0) {
        audio = video::MediaWriter::audioFormatFor(o.output, source, flags.format);
        a->setAudioFormat(audio);
        b->setAudioFormat(audio);
    }

    // Caught before anything is written, so that an output begun is removed.
    catchInterrupts();
    std::vector<std::string> createdDirectories;
    struct RemoveDirectories {
        std::vector<std::string>& list;
        bool keep = false;
        ~RemoveDirectories() {
            if (!keep) vyn::app::media::removeCreatedDirectories(list);
        }
    } directories{createdDirectories};
    std::string why;
    if (!vyn::app::media::makeParentDirectories(o.output, createdDirectories, why)) throw RunError(why);
    video::OutputRequest request{o.output,    width, height, 2, rate, ia.aspect, flags.crf, flags.encoderPreset,
                                 setup.alpha, audio};
    request.format = flags.format;
    // An encoded clip (else the host's Y4M or PNG writers): known from the
    // name, since the output is opened while the first fields are decoded
    // and rendered (setting up x264 and its threads takes a while). The
    // render threads wait for the encoder only to convert their first result.
    const bool encoded = video::MediaWriter::handles(o.output, flags.format);
    std::promise<video::MediaWriter*> encoderOpened;
    const std::shared_future<video::MediaWriter*> encoder = encoderOpened.get_future().share();
    std::unique_ptr<video::OutputWriter> writer;
    video::MediaWriter* media = nullptr;

    const bool mixing = encoded && audio.sampleRate > 0;
    SoundFeed soundFeed(mixing);
    std::vector<float> mixed;
    // The sound of the output up to the end of `frames`, as far as it is read.
    const auto writeSound = [&](int64_t frames) {
        soundFeed.mix(framesToSamples(frames, rate, audio.sampleRate), plan.fieldCount, rate, audio, mixed);
        if (!mixed.empty()) media->writeAudio(mixed.data(), mixed.size() / static_cast<size_t>(audio.channels));
    };

    const int jobs = o.jobs;
    BoundedQueue<Work> work(static_cast<size_t>(2 * jobs + 2));
    ReorderBuffer<Done> done(2 * jobs + 4);
    Failure failure;
    StageTimes times;
    const auto runStart = std::chrono::steady_clock::now();
    const auto stopAll = [&](const std::string& message) {
        failure.set(message);
        work.abandon();
        done.abandon();
    };

    std::vector<std::thread> threads;
    // Named, so that a profile or top tells the stages apart (the
    // decoders' and the encoder's own threads keep the name of the thread
    // that opened them, this one's).
    threads.emplace_back([&] {
        ::pthread_setname_np(::pthread_self(), "vyn-decode");
        try {
            decodeAll(*a, *b, plan, work, soundFeed);
            work.close();
        } catch (const std::exception& error) {
            stopAll(error.what());
        }
    });
    for (int t = 0; t < jobs; ++t) {
        threads.emplace_back([&, t] {
            ::pthread_setname_np(::pthread_self(), "vyn-render");
            try {
                std::unique_ptr<FieldRenderer> renderer = std::move(renderers[static_cast<size_t>(t)]);
                video::ToPicture fromA(width, height), fromB(width, height);
                std::optional<video::FromPicture> toOutput;
                // The encoder's converter, once the output is open (the
                // future holds null when it could not be opened).
                const auto awaitEncoder = [&] {
                    if (!encoded || toOutput) return;
                    video::MediaWriter* opened = encoder.get();
                    if (!opened) throw std::runtime_error("stopped");
                    toOutput.emplace(opened->converter());
                };
                hostsim::Picture picture;
                const size_t words = static_cast<size_t>(width) * height;
                const auto put = [&](int64_t index, Done result) {
                    const auto start = std::chrono::steady_clock::now();
                    const bool room = done.put(index, std::move(result));
                    times.add(times.waitRoom, since(start));
                    return room;
                };
                // The field being rendered while the next item is converted.
                // It is handed on before that item, so that every thread hands
                // its frames on in the order it took them.
                std::optional<int64_t> rendering;
                int nextSlot = 0;
                const auto finishField = [&] {
                    auto start = std::chrono::steady_clock::now();
                    const RenderedField field = renderer->finish();
                    times.add(times.waitRender, since(start));
                    times.add(times.render, field.seconds);
                    awaitEncoder();
                    start = std::chrono::steady_clock::now();
                    Done result;
                    if (setup.alpha) {
                        if (toOutput) result.frame = toOutput->convertRgba(field.rgba);
                        else result.rgba.assign(field.rgba, field.rgba + words * 4);
                    } else {
                        if (toOutput) result.frame = toOutput->convert(field.words);
                        else result.picture = hostsim::Picture{width, height, {field.words, field.words + words}};
                    }
                    times.add(times.convertOut, since(start));
                    const int64_t index = *rendering;
                    rendering.reset();
                    return put(index, std::move(result));
                };
                for (;;) {
                    auto start = std::chrono::steady_clock::now();
                    std::optional<Work> item = work.pop();
                    times.add(times.waitWork, since(start));
                    if (!item) break;
                    start = std::chrono::steady_clock::now();
                    if (item->kind == Work::field) {
                        if (!renderer) renderer = inProcessRenderer(setup, width, height, fieldCount);
                        start = std::chrono::steady_clock::now();
                        const int slot = nextSlot;
                        nextSlot = (nextSlot + 1) % FieldRenderer::kSlots;
                        fromA.convert(*item->a, renderer->pictureA(slot));
                        fromB.convert(*item->b, renderer->pictureB(slot));
                        item->a.reset();
                        item->b.reset();
                        times.add(times.convertIn, since(start));
                        renderer->start(slot, fieldCount, item->fieldIndex);
                        if (rendering && !finishField()) return;
                        rendering = item->index;
                        continue;
                    }
                    (item->kind == Work::fromA ? fromA : fromB)
                        .convert(item->kind == Work::fromA ? *item->a : *item->b, picture);
                    item->a.reset();
                    item->b.reset();
                    times.add(times.convertIn, since(start));
                    if (rendering && !finishField()) return;
                    awaitEncoder();
                    start = std::chrono::steady_clock::now();
                    Done result;
                    if (setup.alpha) {
                        opaqueRgba(picture, result.rgba);
                        if (toOutput) {
                            result.frame = toOutput->convertRgba(result.rgba.data());
                            result.rgba.clear();
                        }
                    } else if (toOutput) {
                        result.frame = toOutput->convert(picture);
                    } else {
                        result.picture = picture;
                    }
                    times.add(times.convertOut, since(start));
                    if (!put(item->index, std::move(result))) return;
                }
                if (rendering) finishField();
            } catch (const std::exception& error) {
                stopAll(error.what());
            }
        });
    }

    // The output, opened while the first fields are decoded and rendered.
    try {
        writer = video::openOutput(request, why);
    } catch (const std::exception& error) {
        writer.reset();
        why = error.what();
    }
    media = writer ? writer->media() : nullptr;
    if (writer && (media != nullptr) != encoded) {
        writer.reset();
        why = "'" + o.output + "' is not the kind of output it was taken for";
    }
    if (!writer) {
        stopAll(why); // before the render threads learn that there is no encoder
        encoderOpened.set_value(nullptr);
        for (std::thread& thread : threads) thread.join();
        throw RunError(why);
    }
    encoderOpened.set_value(media);

    // The length as the containers declare it, until the decoder has counted it.
    int64_t expected = 0;
    if (ia.declaredFrames > 0 && ib.declaredFrames > 0) {
        const int64_t offset = o.offset ? std::llround(*o.offset * av_q2d(rate)) : ia.declaredFrames - plan.fieldCount;
        expected = offset + av_rescale_q(ib.declaredFrames, av_inv_q(ib.rate), av_inv_q(rate));
    }
    Progress progress("vyn join", std::max<int64_t>(expected, 0), o.quiet);
    int64_t written = 0;
    double firstAt = 0;
    try {
        for (;;) {
            if (interruptRequested()) {
                stopAll("interrupted");
                break;
            }
            bool timedOut = false;
            const auto waitStart = std::chrono::steady_clock::now();
            std::optional<Done> next = done.take(std::chrono::milliseconds(100), timedOut);
            times.waitFrame += since(waitStart);
            if (timedOut) {
                // All frames are written once the decoder has counted them and
                // every one of them has come through.
                if (!failure.failed() && plan.total > 0 && written == plan.total) break;
                continue;
            }
            if (!next) break;
            std::string failureText;
            bool ok = true;
            const auto encodeStart = std::chrono::steady_clock::now();
            if (next->frame) {
                try {
                    media->writeVideo(std::move(next->frame));
                    // The sound alongside, so that the muxer interleaves it
                    // with the frames.
                    if (mixing) writeSound(written + 1);
                } catch (const video::MediaError& error) {
                    ok = false;
                    failureText = error.what();
                }
            } else if (setup.alpha) {
                ok = writer->writeRgba(next->rgba.data(), failureText);
            } else {
                ok = writer->writePicture(next->picture, failureText);
            }
            times.encode += since(encodeStart);
            if (!ok) {
                stopAll(failureText);
                break;
            }
            ++written;
            if (plan.total > 0) progress.setTotal(plan.total);
            progress.update(written);
            if (written == 1) firstAt = since(runStart);
        }
    } catch (...) {
        stopAll("stopped");
        for (std::thread& thread : threads) thread.join();
        throw;
    }
    for (std::thread& thread : threads) thread.join();
    progress.interrupt();
    if (failure.failed()) {
        const std::string message = failure.message();
        if (message == "interrupted")
            throw Interrupted(interruptSignal(), "interrupted after " + std::to_string(written) +
                                                     " frames; the partial output '" + o.output + "' was removed");
        throw RunError(message);
    }
    if (mixing) {
        try {
            writeSound(plan.total);
        } catch (const video::MediaError& error) {
            throw RunError(error.what());
        }
    } else if (source.sampleRate > 0 && !sound) {
        note(o, "the sound is left out: '" + o.output + "' carries none");
    }
    const auto finishStart = std::chrono::steady_clock::now();
    if (!writer->finish(why)) throw RunError(why);
    const double flush = since(finishStart);
    times.encode += flush;
    directories.keep = true;
    progress.finish(written);
    if (o.timings && written > 0) {
        const double n = static_cast<double>(written);
        const double fields = static_cast<double>(plan.fieldCount);
        std::fprintf(stderr,
                     "vyn join: %lld frames in %.3f s (%.2f fps), %d jobs; thread time per frame: decode %.2f ms, "
                     "convert in %.2f ms, render %.2f ms per field (%.2f ms per frame), convert out %.2f ms, "
                     "encode %.2f ms; waiting per frame: render threads for work %.2f ms, for their field %.2f ms, for the "
                     "encoder %.2f ms, "
                     "encoder for frames %.2f ms; first frame encoded after %.3f s, encoder's flush %.3f s\n",
                     static_cast<long long>(written), since(runStart), n / since(runStart), jobs,
                     1000 * (a->busySeconds() + b->busySeconds()) / n, 1000 * times.convertIn / n,
                     1000 * times.render / fields, 1000 * times.render / n, 1000 * times.convertOut / n,
                     1000 * times.encode / n, 1000 * times.waitWork / n, 1000 * times.waitRender / n, 1000 * times.waitRoom / n,
                     1000 * times.waitFrame / n, firstAt, flush);
    }
}

} // namespace

int joinCommand(int argc, char** argv) {
    bool help = false;
    const JoinOptions options = parseJoinArguments(argc, argv, help);
    if (help) {
        printJoinHelp();
        return 0;
    }
    join(options);
    return 0;
}

} // namespace vyn::cli
