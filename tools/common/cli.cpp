/*
 * Gives the batch tools a common command line on top of CLI11. setToolUsage stores the tool's
 * usage text in a ToolFormatter installed on the app, where both the help output and usageOf()
 * find it. Call it before parseToolCommandLine, or an error prints no usage lines.
 */
#include "tools/common/cli.h"

#include <cstdio>
#include <memory>

#include "loaders/loaders.h"

namespace {

class ToolFormatter : public CLI::Formatter {
public:
    explicit ToolFormatter(std::string usage) : usage_(std::move(usage)) {}
    std::string make_usage(const CLI::App*, std::string) const override { return usage_; }

private:
    std::string usage_;
};

std::string usageOf(const CLI::App& app)
{
    const auto formatter = std::dynamic_pointer_cast<ToolFormatter>(app.get_formatter());
    return formatter ? formatter->make_usage(&app, app.get_name()) : std::string();
}

} // namespace

void setToolUsage(CLI::App& app, const std::string& usage)
{
    std::string text = usage;
    // The error output puts its --help hint directly after this text, so the text must end in a
    // line break.
    if (!text.empty() && text.back() != '\n')
        text += '\n';
    app.formatter(std::make_shared<ToolFormatter>(text));
    app.get_formatter()->column_width(26);
}

std::string parseErrorReason(const CLI::ParseError& error)
{
    // An argument quoted in the reason may hold any byte: keep the reason one line.
    std::string reason = printable(error.what());
    while (!reason.empty() && reason.back() == ' ')
        reason.pop_back();
    return reason;
}

int parseToolCommandLine(CLI::App& app, int argc, const char* const* argv)
{
    // The help and version requests derive from ParseError in CLI11, so their handlers must come
    // before the general one.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        return 0;
    } catch (const CLI::CallForAllHelp&) {
        std::fputs(app.help("", CLI::AppFormatMode::All).c_str(), stdout);
        return 0;
    } catch (const CLI::CallForVersion& version) {
        std::printf("%s\n", version.what());
        return 0;
    } catch (const CLI::ParseError& error) {
        std::fprintf(stderr, "%s: %s\n%sRun with --help for more information.\n", app.get_name().c_str(),
                     parseErrorReason(error).c_str(), usageOf(app).c_str());
        return exitUsage;
    }
    return -1;
}
