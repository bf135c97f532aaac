// Reads the tab-separated reference tables of tests/data (see tests/data/README.md).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace reference {

struct Row {
    std::map<std::string, std::string> fields;

    // A column absent from the row throws std::out_of_range. The reference points into the row's
    // map, so it must not outlive the row.
    const std::string& str(const std::string& column) const { return fields.at(column); }
    double num(const std::string& column) const {
        // Text that isn't a number reads as 0 rather than raising an error.
        return std::strtod(str(column).c_str(), nullptr);
    }
    // Parsed as an integer because a double holds whole numbers exactly only up to 2^53.
    std::uint64_t word(const std::string& column) const {
        return std::strtoull(str(column).c_str(), nullptr, 10);
    }
};

// Comment lines start with '#'; the first other line is the header.
inline std::vector<Row> readTable(const std::string& name) {
    std::ifstream in(std::string(VEXA_TEST_DATA_DIR) + "/" + name);
    if (!in) throw std::runtime_error("missing reference table " + name);
    auto split = [](const std::string& line) {
        std::vector<std::string> cells;
        std::stringstream ss(line);
        // An empty cell between two tabs is kept, so later columns stay aligned, but a trailing
        // tab adds no final cell.
        for (std::string cell; std::getline(ss, cell, '\t');) cells.push_back(cell);
        return cells;
    };
    std::vector<std::string> header;
    std::vector<Row> rows;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        const auto cells = split(line);
        if (header.empty()) {
            header = cells;
            continue;
        }
        Row row;
        // Cells beyond the header are dropped, and a short row simply lacks its last columns.
        for (std::size_t i = 0; i < header.size() && i < cells.size(); ++i)
            row.fields[header[i]] = cells[i];
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace reference
