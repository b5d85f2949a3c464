#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// One JSON object on one line, its members in the order they are added.
class JsonLine {
public:
    JsonLine& Add(std::string_view key, std::string_view value);
    JsonLine& Add(std::string_view key, const char* value) { return Add(key, std::string_view(value)); }
    JsonLine& Add(std::string_view key, std::uint64_t value);
    JsonLine& Add(std::string_view key, int value);
    JsonLine& Add(std::string_view key, double value);
    JsonLine& Add(std::string_view key, bool value);
    // The object's text, without a newline.
    std::string Text() const { return text_ + "}"; }

private:
    void Key(std::string_view key);

    std::string text_ = "{";
};

// `text` as a JSON string, quotes included. Bytes that are not valid UTF-8
// are replaced, so that every line stays parseable.
std::string JsonString(std::string_view text);
