// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/PedalFamily.h"

#include <algorithm>

const std::vector<const IPedalFamily*>& PedalFamilies()
{
    // Detection order: the first present id wins.
    static const std::vector<const IPedalFamily*> families{&RawHidFamily(), &HandshakeFamily(), &DirectFamily()};
    return families;
}

const IPedalFamily* PedalFamilyOf(int kind)
{
    const auto& families = PedalFamilies();
    // A linear search in detection order returns the first family whose Kind equals kind.
    const auto found = std::find_if(families.begin(), families.end(),
                                    [kind](const IPedalFamily* family) { return family->Kind() == kind; });
    return found == families.end() ? nullptr : *found;
}

std::vector<CUsbId> PedalFamilyIds()
{
    // Built in the order of PedalFamilies, so entry i is the id of family i.
    std::vector<CUsbId> ids;
    for (const IPedalFamily* family : PedalFamilies())
        ids.push_back(family->UsbId());
    return ids;
}

const char* PedalKindName(int kind)
{
    const IPedalFamily* family = PedalFamilyOf(kind);
    return family ? family->Name() : "none";
}

ELoopHeader LoopHeaderOf(int kind)
{
    const IPedalFamily* family = PedalFamilyOf(kind);
    // With no family for the kind, loops get the Pcm32 header.
    return family ? family->LoopHeader() : ELoopHeader::Pcm32;
}
