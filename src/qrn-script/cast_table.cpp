/*
 * Keeps each table as a view onto a shared, append-only History: end_ says how many definitions
 * the table sees, and in_force picks each role's latest position below end_. insert_or_assign
 * appends only when the table is the newest view, so one copy's additions never reach another.
 */
#include "qrn-script/cast_table.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace qrn {

CastTable::CastTable(std::initializer_list<std::pair<const std::string, CastDef>> entries)
{
    // Each pair goes through insert_or_assign, so a role listed twice keeps its later definition
    // and counts once in size().
    for (const auto& [role, def] : entries) insert_or_assign(role, def);
}

const CastDef* CastTable::in_force(const std::vector<std::uint32_t>& positions) const
{
    // positions ascend, so lower_bound finds the first one this table cannot see and the one
    // before it is in force: for {0, 3, 7} with end_ 5 that is defs[3]; with no earlier position
    // the result is null.
    const auto after = std::lower_bound(positions.begin(), positions.end(), end_);
    if (after == positions.begin()) return nullptr;
    return &history_->defs[*(after - 1)];
}

const CastDef* CastTable::find(std::string_view role) const
{
    if (!history_) return nullptr;
    const auto found = history_->by_role.find(std::string(role));
    if (found == history_->by_role.end()) return nullptr;
    return in_force(found->second);
}

const CastDef& CastTable::at(std::string_view role) const
{
    const CastDef* def = find(role);
    if (def == nullptr) throw std::out_of_range("no such role in the cast table");
    return *def;
}

void CastTable::insert_or_assign(const std::string& role, CastDef def)
{
    // A table that no longer ends where its history does is an older copy:
    // it takes a history of its own before it changes.
    if (!history_ || end_ != history_->defs.size()) {
        auto own = std::make_shared<History>();
        // The rebuilt history holds one definition per role in force, so size_ stays correct
        // without change.
        for (const auto& [name, current] : *this) {
            own->by_role[name].push_back(static_cast<std::uint32_t>(own->defs.size()));
            own->defs.push_back(current);
        }
        history_ = std::move(own);
        end_ = history_->defs.size();
    }
    if (history_->defs.size() >= std::numeric_limits<std::uint32_t>::max()) throw std::length_error("cast history full");
    const bool added = find(role) == nullptr;
    history_->by_role[role].push_back(static_cast<std::uint32_t>(history_->defs.size()));
    history_->defs.push_back(std::move(def));
    end_ = history_->defs.size();
    if (added) ++size_;
}

CastTable::Iterator CastTable::begin() const
{
    if (!history_) return {};
    return Iterator(this, history_->by_role.begin(), history_->by_role.end());
}

CastTable::Iterator CastTable::end() const
{
    if (!history_) return {};
    return Iterator(this, history_->by_role.end(), history_->by_role.end());
}

bool operator==(const CastTable& a, const CastTable& b)
{
    if (a.size() != b.size()) return false;
    for (const auto& [role, def] : a) {
        const CastDef* other = b.find(role);
        if (other == nullptr || !(*other == def)) return false;
    }
    return true;
}

} // namespace qrn
