#pragma once
// What KVPDFPage::bakeRotation leaves around a page's content, recognised again later: edits and
// blank-outs made before the bake go back inside the turn, and their redos find their bytes
// past its opening.
#include "KVPDFObject.h"

#include <cstdint>
#include <optional>
#include <vector>

struct KVPDFBakedTurn {
    KVPDFObjectPtr opening; // the reference to the stream that turns
    KVPDFObjectPtr closing; // the reference to the stream that ends the turn
    uint64_t openingLength = 0;
    std::vector<KVPDFObjectPtr> inner; // the elements between: the content the page had
};

// A /Contents value that is an array whose first element refers to a stored stream holding only
// "q a b c d e f cm" and whose last refers to a stored "Q"; `openingLength` is the opening's
// decoded size. None for any other value, and when either stream did not decode completely.
std::optional<KVPDFBakedTurn> KVPDFBakedTurnOf(const KVPDFObjectPtr &contents);
