// The README's table of default keys against the bindings: every key it names
// for a control is the one the default "config" writes under that control's
// key, and every control it names is one of the twenty bindings.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "shell/settings.h"
#include "support/config_text.h"

namespace {

std::vector<std::string> split(const std::string& text, const std::string& by)
{
    std::vector<std::string> parts;
    size_t at = 0;
    for (size_t next; (next = text.find(by, at)) != std::string::npos; at = next + by.size())
        parts.push_back(text.substr(at, next - at));
    parts.push_back(text.substr(at));
    return parts;
}

std::string trim(const std::string& text)
{
    const size_t a = text.find_first_not_of(' '), b = text.find_last_not_of(' ');
    return a == std::string::npos ? "" : text.substr(a, b - a + 1);
}

TEST(Readme, EveryKeyNamedIsTheDefaultBindingOfItsControl)
{
    // The default settings as the shut-down writes them.
    std::map<std::string, std::string> config;
    std::istringstream lines(testutil::config_as_written());
    for (std::string line; std::getline(lines, line);) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) config[line.substr(0, eq)] = line.substr(eq + 1);
    }
    std::map<std::string, std::string> key_of_label;  // "Throttle" -> "throttle_key"
    for (int i = 0; i < key_binding_count; i++) key_of_label[key_bindings[i]->label] = key_binding_keys[i];

    // The rows of the "How to play" table: controls, their keys in backticks.
    const std::string readme = testutil::read_file(std::string(CORVALE_SOURCE_DIR) + "/README.md");
    const size_t start = readme.find("## How to play");
    ASSERT_NE(start, std::string::npos);
    const size_t table = readme.find("| control", start);
    ASSERT_NE(table, std::string::npos);
    std::istringstream rows(readme.substr(table));
    std::string row;
    std::getline(rows, row);  // header
    std::getline(rows, row);  // rule
    int checked = 0;
    while (std::getline(rows, row) && row.size() > 1 && row[0] == '|') {
        const std::vector<std::string> cells = split(row, "|");
        ASSERT_GE(cells.size(), 4u) << row;
        const std::vector<std::string> controls = split(trim(cells[1]), ", ");
        const std::vector<std::string> keys = split(trim(cells[2]), ", ");
        ASSERT_EQ(controls.size(), keys.size()) << row;
        for (size_t i = 0; i < controls.size(); i++) {
            SCOPED_TRACE(row);
            const auto known = key_of_label.find(controls[i]);
            ASSERT_NE(known, key_of_label.end()) << "no binding named \"" << controls[i] << "\"";
            const std::string key = keys[i];
            ASSERT_TRUE(key.size() > 2 && key.front() == '`' && key.back() == '`') << key;
            EXPECT_EQ(config[known->second], "(k)" + key.substr(1, key.size() - 2)) << known->second;
            checked++;
        }
    }
    // Every binding is in the table.
    EXPECT_EQ(checked, key_binding_count);
}

}  // namespace
