#pragma once

// An on-demand rule that connects the tunnel; interfaceTypeMatch 0 means any interface.
struct NEOnDemandRuleConnect {
    int interfaceTypeMatch = 0;

    bool operator==(const NEOnDemandRuleConnect &) const = default;
};
