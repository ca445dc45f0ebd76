/*
 * Adds file reports into totals per format and prints them as a table or as JSON. add is called
 * once per report; the grand total is not stored but summed from the formats on each request, so
 * it cannot drift from the rows.
 */
#include "tools/info/info_summary.h"

#include <cinttypes>
#include <cstdio>

#include <nlohmann/json.hpp>

namespace {

void addInto(FormatTotals& into, const FormatTotals& from)
{
    into.files += from.files;
    into.loaded += from.loaded;
    into.failed += from.failed;
    into.meshes += from.meshes;
    into.triangles += from.triangles;
    into.bytes += from.bytes;
    into.seconds += from.seconds;
}

std::string row(const std::string& name, const FormatTotals& t)
{
    char line[256];
    // The widths match the heading in text(): 8 for the name, a space and 8 for the files end at
    // column 17, as "files" does there.
    std::snprintf(line, sizeof line, "%-8s %8" PRIu64 " %8" PRIu64 " %8" PRIu64 " %8" PRIu64 " %12" PRIu64
                                     " %14" PRIu64 " %10.3f\n",
                  name.c_str(), t.files, t.loaded, t.failed, t.meshes, t.triangles, t.bytes, t.seconds);
    return line;
}

nlohmann::json totalsJson(const FormatTotals& t)
{
    return {{"files", t.files},         {"loaded", t.loaded}, {"failed", t.failed}, {"meshes", t.meshes},
            {"triangles", t.triangles}, {"bytes", t.bytes},   {"seconds", t.seconds}};
}

} // namespace

void InfoSummary::add(const FileReport& report)
{
    if (report.skipped)
        return;
    // The first report of a format creates its entry with all totals at zero.
    FormatTotals& t = formats[report.format];
    ++t.files;
    // Each counted file raises exactly one of the two, so files equals loaded plus failed.
    ++(report.ok ? t.loaded : t.failed);
    t.meshes += report.meshes;
    t.triangles += report.triangles;
    t.bytes += report.bytes;
    t.seconds += report.seconds;
}

FormatTotals InfoSummary::total() const
{
    FormatTotals all;
    for (const auto& entry : formats)
        addInto(all, entry.second);
    return all;
}

std::string InfoSummary::text() const
{
    std::string out = "format      files   loaded   failed   meshes    triangles          bytes    seconds\n";
    for (const auto& entry : formats)
        out += row(entry.first, entry.second);
    out += row("total", total());
    return out;
}

std::string InfoSummary::json() const
{
    // Made an object explicitly so that no reports give {} rather than null.
    nlohmann::json formatsJson = nlohmann::json::object();
    for (const auto& entry : formats)
        formatsJson[entry.first] = totalsJson(entry.second);
    return nlohmann::json{{"formats", formatsJson}, {"total", totalsJson(total())}}.dump();
}
