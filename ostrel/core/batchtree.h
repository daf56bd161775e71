// The batch page's device tree without the toolkit: one root with one item
// per device of the device map, each with a check box and a text (the IP,
// or the IP and a result). The wx tree only mirrors it.
//
// The ticks are the installer's choice of devices: they are kept by MAC
// text, so a find, show all or a search shows a device ticked again when it
// was ticked before, even while a filter hid it.
//
// Threads: user-interface thread only. A batch run keeps the records of the
// items it took at its start; the page refuses tick changes and rebuilds
// while it runs, so none of them moves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "devicerecord.h"
#include "findfilter.h"

// What an item shows beside its address: nothing, a result or the note
// that the device is being worked on (a text key), or an upgrade's
// percentage. Kept as a key, so the text follows a change of language.
struct tag_BatchResult {
    const char* key = nullptr;
    int percent = 0;  // > 0: shown when there is no key
    bool operator==(const tag_BatchResult&) const = default;
};

struct tag_BatchItem {
    DeviceRecord* record = nullptr;
    bool checked = false;
    std::u16string text;
    tag_BatchResult result;
    // The device's MAC text, kept apart from the record: a search frees the
    // records before the page hears of it.
    std::string mac;
};

class CBatchTree {
public:
    using DeviceMap = std::map<std::string, DeviceRecord>;

    // The root alone (a search has begun).
    void Reset();
    // Show all: no filter in force; the root and one item per device, in
    // the map's order; a device the installer ticked before is ticked.
    void Refill(DeviceMap& map);
    // A search begins: the root alone. RefillAfterSearch then fills with
    // the devices the find filter in force keeps and forgets the ticks of
    // devices the search did not find again, so a periodic search undoes
    // neither the user's filter nor the user's choice. boxText is what the
    // find box shows now: a filter whose text it no longer shows ends
    // (CFindFilter).
    void ResetForSearch();
    void RefillAfterSearch(DeviceMap& map, const std::string& boxText);
    // Find: puts needle in force and keeps the devices whose IP text holds
    // it (bytes, case-sensitive), ticked as the installer left them. An
    // empty needle changes nothing; an empty map leaves the tree as it is.
    // AllShown tells afterwards whether every device of the map is in the
    // tree.
    void Filter(DeviceMap& map, const std::string& needle);
    bool AllShown() const { return m_bAllShown; }
    // Show all while every device shows already: only the filter ends.
    void EndFilter() { m_filter.ShowAll(); }

    // A click on a check box: ROOT_ITEM or a device item's index. Toggles
    // the box and keeps the root and the devices in step. False, changing
    // nothing, for an unknown item.
    static constexpr size_t ROOT_ITEM = SIZE_MAX;
    bool ClickCheck(size_t item);

    // Relabels the item of the device with this MAC text with its record's
    // IP text (its result goes); 1, or -1 when no item holds it.
    int Rename(const std::string& mac);

    // Shows a result beside an item (an empty one: the bare address), in
    // the language in use.
    void SetResult(size_t i, const tag_BatchResult& result);
    // The language changed: every item that shows a result shows it in the
    // new language. False when no text changed.
    bool Retranslate();

    bool HasRoot() const { return m_bHasRoot; }
    bool RootChecked() const { return m_bRootChecked; }
    size_t Count() const { return m_items.size(); }
    const tag_BatchItem& Item(size_t i) const { return m_items[i]; }
    // A text of its own beside no result (kept through a change of
    // language).
    void SetText(size_t i, const std::u16string& text) {
        m_items[i].text = text;
        m_items[i].result = {};
    }
    int CheckedCount() const;
    std::vector<size_t> CheckedItems() const;

    // Changes with every rebuild, so results meant for an older tree are
    // recognised and dropped.
    uint64_t Generation() const { return m_nGeneration; }

    // The item text of a record: its IP text as UTF-16.
    static std::u16string IpText(const DeviceRecord& rec);
    // The IP text, two blanks and the result (the IP text alone for none).
    static std::u16string ResultText(const DeviceRecord& rec, const tag_BatchResult& result);

private:
    // Fills the tree with the devices the filter in force keeps.
    void Rebuild(DeviceMap& map, const std::string& boxText);
    // Takes the ticks of the items shown into the choice.
    void KeepTicks();

    bool m_bHasRoot = true;
    bool m_bRootChecked = false;
    bool m_bAllShown = true;
    uint64_t m_nGeneration = 1;
    std::vector<tag_BatchItem> m_items;
    std::set<std::string> m_setTicked;  // MAC texts of the ticked devices, shown or not
    CFindFilter m_filter;
};
