#pragma once

#include "tokens/names.h"
#include "shell/token_names.h"
// Every token name the root scope of the kit's and the app's sheets holds, with
// the kind of value it holds: the same generated lists the code names tokens
// by. The sheet self-check and the token benchmark evaluate all of them.

#include <vector>

namespace velan::test {

using verrin::TokenKind;

struct TokenName {
    verrin::TokenName name;
    TokenKind kind;
};

inline const std::vector<TokenName>& tokenCatalog()
{
    static const std::vector<TokenName> names = [] {
        std::vector<TokenName> out;
        for (const auto& [name, kind] : verrin::token::declared()) out.push_back({name, kind});
        for (const auto& [name, kind] : velan::token::declared()) out.push_back({name, kind});
        return out;
    }();
    return names;
}

}  // namespace velan::test
