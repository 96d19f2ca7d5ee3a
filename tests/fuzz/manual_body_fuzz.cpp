// Arbitrary bytes as the body of a layout, render or save request: reading
// never crashes, and an accepted set written back as a body reads to the
// same set.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "qrn-bubbles/manual.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto set = qrn::read_manual_body(text);
    if (!set) return 0;
    nlohmann::json manual = nlohmann::json::object();
    for (const auto& [id, placed] : *set) {
        auto object = qrn::placed_json(placed);
        object["kind"] = std::string(qrn::name_of(placed.kind));
        manual[id] = std::move(object);
    }
    std::string again_text;
    try {
        again_text = nlohmann::json{{"manual", manual}}.dump();
    } catch (const nlohmann::json::exception&) {
        return 0; // an ID that is not UTF-8 has no JSON text of its own
    }
    const auto again = qrn::read_manual_body(again_text);
    if (!again || *again != *set) __builtin_trap();
    return 0;
}
