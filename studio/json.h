// json.h - a small writer of JSON texts for the studio's answers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vyn::studio {

// A JSON string literal of `text`, quotes included; control characters and
// bytes that are not valid UTF-8 are escaped or replaced, so the result is
// always valid JSON.
std::string jsonString(std::string_view text);

// Builds one object or array by appending members; commas are placed for
// the caller.
class JsonWriter {
public:
    JsonWriter& beginObject();
    JsonWriter& endObject();
    JsonWriter& beginArray();
    JsonWriter& endArray();
    JsonWriter& key(std::string_view name);
    JsonWriter& value(std::string_view text);
    JsonWriter& value(const char* text) { return value(std::string_view(text)); }
    JsonWriter& value(const std::string& text) { return value(std::string_view(text)); }
    JsonWriter& value(long long number);
    JsonWriter& value(int number) { return value(static_cast<long long>(number)); }
    JsonWriter& value(uint32_t number) { return value(static_cast<long long>(number)); }
    JsonWriter& value(uint64_t number) { return value(static_cast<long long>(number)); }
    JsonWriter& value(double number);
    JsonWriter& value(bool flag);
    JsonWriter& null();
    // A member: key then value.
    template <typename T>
    JsonWriter& member(std::string_view name, const T& v) {
        key(name);
        return value(v);
    }
    const std::string& text() const { return text_; }

private:
    void separate();
    std::string text_;
    bool needComma_ = false;
};

} // namespace vyn::studio
