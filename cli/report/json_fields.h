#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A flat JSON object as this program writes one per line: string and number
// members only, kept in their order, so a line read from a child can be
// written out again with members added.
class JsonFields {
public:
    // Nothing when the line is not such an object.
    static std::optional<JsonFields> Parse(std::string_view line);

    // The member's string value (or a number's text); empty when absent.
    std::string Text(std::string_view key) const;
    double Number(std::string_view key) const;
    bool Has(std::string_view key) const;

    // The object again, with `key`: `value` after the first member unless it
    // is there already.
    std::string WithString(std::string_view key, std::string_view value) const;

private:
    struct Member {
        std::string key;
        std::string value;  // decoded string, or the number as written
        bool isString = false;
    };
    const Member* Find(std::string_view key) const;

    std::vector<Member> members_;
};
