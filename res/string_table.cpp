#include "string_table.h"

#include "resource_ids.h"

namespace res {

std::string_view LoadResString(int id) {
    // "&A" makes A the entry's access key.
    if (id == IDS_ABOUTBOX) {
        return "关于 Pelmora(&A)...";
    }
    return {};
}

}  // namespace res
