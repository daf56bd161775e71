/*
 * Keeps the batch page's list of devices, with their check boxes and result texts. Each rebuild
 * first saves every item's tick in a set keyed by MAC, clears the items and bumps the generation
 * number. It then refills from the devices the filter picks and restores their ticks from that
 * set. An item's text is its address, followed by the translated result key or else a positive
 * percentage.
 */
#include "batchtree.h"

#include <algorithm>

#include "language.h"
#include "tool.h"

std::u16string CBatchTree::IpText(const DeviceRecord& rec) {
    return Tool::ToWide(rec.m_strIp);
}

std::u16string CBatchTree::ResultText(const DeviceRecord& rec, const tag_BatchResult& result) {
    // A key wins over a percentage: key "tx.success" with percent 40 shows the address, two spaces
    // and the translated key, while no key and percent 0 give the bare address.
    if (result.key != nullptr) return IpText(rec) + u"  " + CLanguage::GetText(result.key);
    if (result.percent > 0)
        return IpText(rec) + u"  " + Tool::ToWide(std::to_string(result.percent) + "%");
    return IpText(rec);
}

void CBatchTree::Reset() {
    // Ticks are saved before the items go, so a device ticked before a filter or search is ticked
    // again when it reappears.
    KeepTicks();
    m_items.clear();
    m_bHasRoot = true;
    m_bRootChecked = false;
    ++m_nGeneration;
}

void CBatchTree::KeepTicks() {
    for (const tag_BatchItem& it : m_items) {
        if (it.checked)
            m_setTicked.insert(it.mac);
        else
            m_setTicked.erase(it.mac);
    }
}

void CBatchTree::Rebuild(DeviceMap& map, const std::string& boxText) {
    Reset();
    const auto ipHolds = [](const DeviceRecord& rec, const std::string& needle) {
        return rec.m_strIp.find(needle) != std::string::npos;
    };
    for (DeviceRecord* rec : m_filter.Pick(map, boxText, ipHolds)) {
        m_items.push_back(tag_BatchItem{
            rec, m_setTicked.count(rec->m_strMac) != 0, IpText(*rec), {}, rec->m_strMac});
    }
    // The root box is ticked only when there are items and all of them are ticked; an empty list
    // leaves it unticked.
    m_bRootChecked = !m_items.empty() && CheckedCount() == static_cast<int>(m_items.size());
}

void CBatchTree::Refill(DeviceMap& map) {
    m_filter.ShowAll();
    Rebuild(map, {});
    m_bAllShown = true;
}

void CBatchTree::ResetForSearch() {
    Reset();
}

void CBatchTree::RefillAfterSearch(DeviceMap& map, const std::string& boxText) {
    Rebuild(map, boxText);
    // The list counts as complete only when every device in the map made it into the tree.
    m_bAllShown = m_items.size() == map.size();
    // A device the search did not find again is no longer chosen.
    std::erase_if(m_setTicked, [&map](const std::string& mac) { return map.count(mac) == 0; });
}

void CBatchTree::Filter(DeviceMap& map, const std::string& needle) {
    // When the filter rejects the needle nothing changes; with an empty map or no root the items
    // stay, but the shown flag is still recomputed.
    if (!m_filter.Find(needle)) return;
    if (!map.empty() && m_bHasRoot) Rebuild(map, needle);
    m_bAllShown = m_items.size() == map.size();
}

bool CBatchTree::ClickCheck(size_t item) {
    if (!m_bHasRoot) return false;
    if (item == ROOT_ITEM) {
        // Every item takes the root's new state, so a partly ticked list whose root was unticked
        // becomes fully ticked.
        m_bRootChecked = !m_bRootChecked;
        for (tag_BatchItem& it : m_items) it.checked = m_bRootChecked;
        return true;
    }
    if (item >= m_items.size()) return false;
    m_items[item].checked = !m_items[item].checked;
    m_bRootChecked = std::all_of(m_items.begin(), m_items.end(),
                                 [](const tag_BatchItem& it) { return it.checked; });
    return true;
}

int CBatchTree::Rename(const std::string& mac) {
    // Returns 1 for the first item whose record has this MAC, after resetting its text to the bare
    // address and dropping its result; returns -1 when none matches.
    if (!m_bHasRoot || mac.empty()) return -1;
    for (tag_BatchItem& it : m_items) {
        if (it.record != nullptr && it.record->m_strMac == mac) {
            it.text = IpText(*it.record);
            it.result = {};
            return 1;
        }
    }
    return -1;
}

void CBatchTree::SetResult(size_t i, const tag_BatchResult& result) {
    // An index past the end is ignored.
    if (i >= m_items.size()) return;
    tag_BatchItem& it = m_items[i];
    it.result = result;
    if (it.record != nullptr) it.text = ResultText(*it.record, result);
}

bool CBatchTree::Retranslate() {
    bool changed = false;
    for (tag_BatchItem& it : m_items) {
        // Items that show a percentage or nothing do not depend on the language and are skipped;
        // the result tells whether any text changed.
        if (it.record == nullptr || it.result.key == nullptr) continue;
        std::u16string text = ResultText(*it.record, it.result);
        if (text == it.text) continue;
        it.text = std::move(text);
        changed = true;
    }
    return changed;
}

int CBatchTree::CheckedCount() const {
    return static_cast<int>(std::count_if(m_items.begin(), m_items.end(),
                                          [](const tag_BatchItem& it) { return it.checked; }));
}

std::vector<size_t> CBatchTree::CheckedItems() const {
    std::vector<size_t> out;
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].checked) out.push_back(i);
    return out;
}
