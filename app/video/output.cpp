// output.cpp - encoded clips behind the host's frame-writer interface.
#include "app/video/output.h"

namespace vyn::video {

namespace {

class EncodedWriter final : public hostsim::media::FrameWriter {
public:
    explicit EncodedWriter(const WriterOptions& options) : writer_(options), convert_(writer_.converter()) {}
    bool writeFrame(const hostsim::Picture& picture, std::string& why) override {
        try {
            writer_.writeVideo(convert_.convert(picture));
            return true;
        } catch (const MediaError& error) {
            why = error.what();
            return false;
        }
    }
    bool finish(std::string& why) override {
        try {
            writer_.finish();
            return true;
        } catch (const MediaError& error) {
            why = error.what();
            return false;
        }
    }

private:
    MediaWriter writer_;
    FromPicture convert_;
};

} // namespace

std::unique_ptr<hostsim::media::FrameWriter> openOutput(const OutputRequest& request, std::string& why) {
    const auto endsWith = [&](const char* ending) {
        const std::string e = ending;
        return request.path.size() >= e.size() && request.path.compare(request.path.size() - e.size(), e.size(), e) == 0;
    };
    if (!MediaWriter::handles(request.path) && request.path != "-" && !endsWith(".y4m") && !endsWith(".png")) {
        why = "cannot tell the output format of '" + request.path + "' (use .mp4, .mov, .mkv, .webm, .y4m, .png or -)";
        return nullptr;
    }
    if (!MediaWriter::handles(request.path))
        return hostsim::media::openFrameWriter({request.path, request.width, request.height, request.frames,
                                                request.rate.num, request.rate.den},
                                               why);
    WriterOptions options;
    options.path = request.path;
    options.width = request.width;
    options.height = request.height;
    options.rate = request.rate;
    options.aspect = request.aspect;
    options.crf = request.crf;
    options.preset = request.preset;
    try {
        return std::make_unique<EncodedWriter>(options);
    } catch (const MediaError& error) {
        why = error.what();
        return nullptr;
    }
}

} // namespace vyn::video
