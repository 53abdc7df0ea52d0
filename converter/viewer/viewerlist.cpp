/*
 * Implements the shared lookups of ViewerList over its virtual Count, PathAt and TickedAt,
 * scanning positions 1..Count(), and the in-memory VectorViewerList, which maps position p to
 * Items[p - 1].
 */
#include "viewerlist.h"

namespace vt::converter {

int ViewerList::PositionOf(const std::string& path) const
{
    // Answers 0 at once, so an empty path never matches an item whose path is also empty.
    if (path.empty())
        return 0;
    const int n = Count();
    for (int i = 1; i <= n; ++i)
        if (PathAt(i) == path)
            return i;
    return 0;
}

std::vector<std::string> ViewerList::TickedPaths() const
{
    std::vector<std::string> paths;
    const int n = Count();
    for (int i = 1; i <= n; ++i)
        if (TickedAt(i))
            paths.push_back(PathAt(i));
    return paths;
}

std::string VectorViewerList::PathAt(int position) const
{
    return position >= 1 && position <= Count() ? Items[size_t(position - 1)].Path : std::string();
}

bool VectorViewerList::TickedAt(int position) const
{
    return position >= 1 && position <= Count() && Items[size_t(position - 1)].Ticked;
}

void VectorViewerList::RemoveAt(int position)
{
    if (position < 1 || position > Count())
        return;
    Items.erase(Items.begin() + (position - 1));
    // After the erase, a selection past the new end moves to the last item, or to 0 when the list
    // is now empty.
    if (Selected > Count())
        Selected = Count();
}

} // namespace vt::converter
