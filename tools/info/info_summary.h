// Totals per format over a walk: what --summary prints.
#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "tools/info/info_report.h"

struct FormatTotals {
    uint64_t files = 0, loaded = 0, failed = 0, meshes = 0, triangles = 0, bytes = 0;
    double seconds = 0;
};

struct InfoSummary {
    std::map<std::string, FormatTotals> formats;   // by short name
    void add(const FileReport& report);
    FormatTotals total() const;
    std::string text() const;   // a table, one row per format and a total row
    std::string json() const;   // {"formats": {name: totals}, "total": totals}
};
