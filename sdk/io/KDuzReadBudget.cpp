#include "sdk/io/KDuzReadBudget.h"

#include <string>

#include "sdk/io/KDuzStreamOptions.h"

namespace duzsdk {

void KDuzReadBudget::Start(const KDuzStreamOptions* options) {
    mSpent = 0;
    const int megabytes = options != nullptr ? options->GetIntOption(kOptionName, 0) : 0;
    SetLimit(megabytes > 0 ? int64_t{megabytes} << 20 : 0);
}

KString KDuzReadBudget::Describe() const {
    const std::string text = "the memory limit of " + std::to_string(mLimit >> 20) + " MiB (read option \"" +
                             kOptionName + "\")";
    return KString(text.c_str());
}

}  // namespace duzsdk
