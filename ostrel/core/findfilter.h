// The find box of the device list and of the batch page: find puts the
// box's text in force, show all ends it, and every fill of the page's list
// (find, a search's refill, the periodic search's) takes the devices of the
// map through the filter in force.
//
// The list never filters by a text its box does not show: a fill keeps the
// filter only while the box still holds the text that set it. A box emptied
// or typed over since (find with an empty box changes nothing) ends the
// filter at the next fill, which then shows every device.
//
// Threads: user-interface thread only.
#pragma once

#include <string>
#include <vector>

#include "devicerecord.h"

class CFindFilter {
public:
    // The find button with the box's text; an empty text changes nothing
    // (false).
    bool Find(const std::string& text) {
        if (text.empty()) return false;
        m_strText = text;
        return true;
    }
    // The show-all button: no filter in force.
    void ShowAll() { m_strText.clear(); }
    bool InForce() const { return !m_strText.empty(); }
    const std::string& Text() const { return m_strText; }

    // A fill of the page's list: the records of the map, in its order, that
    // the filter in force keeps, every one without a filter. boxText is what
    // the find box shows now; unless it is the filter's own text the filter
    // ends first. matches(record, text) is the page's own match.
    template <typename Map, typename Match>
    std::vector<DeviceRecord*> Pick(Map& map, const std::string& boxText, Match matches) {
        if (boxText != m_strText) ShowAll();
        std::vector<DeviceRecord*> out;
        out.reserve(map.size());
        for (auto& entry : map) {
            if (!InForce() || matches(entry.second, m_strText)) out.push_back(&entry.second);
        }
        return out;
    }

private:
    std::string m_strText;
};
