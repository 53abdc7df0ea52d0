// What the viewers need to know of the main window's file list: the paths
// in list order (positions counted from 1, as the viewer's caption shows
// them), which are ticked, which is selected, and how to take a file out of
// the list. MainForm implements it over its list view; tests use a vector.
#pragma once

#include <string>
#include <vector>

namespace vt::converter {

class ViewerList {
public:
    virtual ~ViewerList() = default;
    virtual int Count() const = 0;
    // Empty for a position outside 1..Count().
    virtual std::string PathAt(int position) const = 0;
    virtual bool TickedAt(int position) const = 0;
    // Position of the selected item, 0 with none.
    virtual int SelectedPosition() const = 0;
    // Takes the item out of the list (the file stays on disk).
    virtual void RemoveAt(int position) = 0;
    // Scrolls the item into view and selects it.
    virtual void ShowPosition(int position) = 0;

    // Position of |path| in the list, 0 when it is not there.
    int PositionOf(const std::string& path) const;
    std::vector<std::string> TickedPaths() const;
};

// A list held in memory (tests, and a viewer opened with no main list).
class VectorViewerList : public ViewerList {
public:
    struct Item {
        std::string Path;
        bool Ticked = false;
    };
    std::vector<Item> Items;
    int Selected = 0;
    int Shown = 0;

    int Count() const override { return int(Items.size()); }
    std::string PathAt(int position) const override;
    bool TickedAt(int position) const override;
    int SelectedPosition() const override { return Selected; }
    void RemoveAt(int position) override;
    void ShowPosition(int position) override { Shown = position; }
};

} // namespace vt::converter
