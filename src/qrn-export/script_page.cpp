#include "qrn-export/script_page.hpp"

#include "qrn-script/ids.hpp"

#include <fmt/format.h>

#include <map>

namespace qrn {

namespace {

constexpr std::string_view style_sheet =
    "\n"
    "body { font-family: \"Yu Gothic\", \"Hiragino Sans\", sans-serif; margin: 2em; line-height: 1.6; }\n"
    "table { border-collapse: collapse; width: 100%; margin-bottom: 1.5em; }\n"
    "th, td { border: 1px solid #999; padding: 0.3em 0.6em; vertical-align: top; text-align: left; }\n"
    "th { background: #eee; }\n"
    "td.id { white-space: nowrap; font-family: monospace; }\n"
    "p.visual { color: #444; font-style: italic; }\n"
    "@media print {\n"
    "  body { margin: 0; }\n"
    "  h2 { page-break-after: avoid; }\n"
    "  tr { page-break-inside: avoid; }\n"
    "}\n";

// The page goes out in pieces of about this size.
constexpr std::size_t PAGE_PIECE_BYTES = 64 * 1024;

constexpr std::string_view line_table_open = "<table>\n<tr><th>台詞ID</th><th>役名</th><th>台詞</th></tr>\n";
constexpr std::string_view table_close = "</table>\n";

void write_cast(std::string& page, const std::vector<SceneSection>& sections)
{
    // Byte order of the role names; a later section's definition wins. Each
    // section's table holds every role of the one before it, in its latest
    // definition, so the last section's table is all of them.
    std::map<std::string_view, const CastDef*> roles;
    if (!sections.empty())
        for (const auto& [role, def] : sections.back().cast) roles.emplace(role, &def);

    page += "<h2>登場人物</h2>\n<table>\n<tr><th>役名</th><th>話者名</th><th>外見描写</th></tr>\n";
    for (const auto& [role, def] : roles) {
        std::string appearance;
        if (def->appearance) {
            for (const char c : escape_html(*def->appearance)) {
                if (c == '\n') appearance += "<br>";
                else appearance += c;
            }
        }
        page += fmt::format("<tr><td>{}</td><td>{}</td><td>{}</td></tr>\n", escape_html(role),
                            escape_html(def->speaker), appearance);
    }
    page += table_close;
}

std::string_view visual_label(const item::Visual& visual)
{
    if (visual.kind == VisualKind::image) return "（画像）";
    if (visual.kind == VisualKind::video) return visual.loop ? "（動画・ループ）" : "（動画）";
    return visual.loop ? "（ループ）" : "";
}

// The walk over every item of every section, with its two page-wide flags.
class BodyWriter {
public:
    explicit BodyWriter(std::string& page) : page_(page) {}

    void operator()(const item::Paragraph& paragraph)
    {
        close_table();
        std::string heading = paragraph.scene ? format_scene_id(*paragraph.scene) : "S??";
        if (paragraph.name) heading += " " + *paragraph.name;
        page_ += fmt::format("<h2>{}</h2>\n", escape_html(heading));
        heading_written_ = true;
    }

    void operator()(const item::Visual& visual)
    {
        close_table();
        page_ += fmt::format("<p class=\"visual\">{}{}</p>\n", visual_label(visual), escape_html(visual.text));
    }

    void operator()(const item::Cut& cut)
    {
        close_table();
        const std::string label = cut.cut ? fmt::format("C{:02}", *cut.cut) : "C??";
        page_ += fmt::format("<p class=\"cut\">カット {}</p>\n", label);
    }

    void operator()(const item::Note& note)
    {
        close_table();
        page_ += fmt::format("<p class=\"note\">ト書き: {}</p>\n", escape_html(note.text));
    }

    void operator()(const item::Dialogue& line)
    {
        if (!heading_written_) page_ += "<h2>S00</h2>\n";
        if (!table_open_) page_ += line_table_open;
        page_ += fmt::format("<tr><td class=\"id\">{}</td><td>{}</td><td>{}</td></tr>\n",
                             line.id ? escape_html(format_line_id(*line.id)) : "", escape_html(line.role),
                             escape_html(line.text));
        table_open_ = true;
        heading_written_ = true;
    }

    // Sound cues, pauses and counts show nothing and split no table.
    void operator()(const auto&) {}

    void close_table()
    {
        if (table_open_) page_ += table_close;
        table_open_ = false;
    }

private:
    std::string& page_;
    bool table_open_ = false;
    bool heading_written_ = false;
};

} // namespace

std::string escape_html(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

void write_script_html(std::string_view title, const std::vector<SceneSection>& sections, const PageOutput& out)
{
    const std::string escaped_title = escape_html(title);
    std::string page = "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"utf-8\">\n";
    page += fmt::format("<title>{}</title>\n<style>{}</style>\n</head>\n<body>\n", escaped_title, style_sheet);
    page += fmt::format("<h1>{}</h1>\n", escaped_title);
    write_cast(page, sections);

    BodyWriter body(page);
    for (const SceneSection& section : sections) {
        for (const ScriptItem& item : section.items) {
            std::visit(body, item);
            if (page.size() >= PAGE_PIECE_BYTES) {
                out(page);
                page.clear();
            }
        }
    }
    body.close_table();
    page += "</body>\n</html>\n";
    out(page);
}

std::string write_script_html(std::string_view title, const std::vector<SceneSection>& sections)
{
    std::string page;
    write_script_html(title, sections, [&](std::string_view piece) { page += piece; });
    return page;
}

} // namespace qrn
