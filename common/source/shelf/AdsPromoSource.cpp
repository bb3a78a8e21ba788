#include "shelf/PromoSource.h"

#include "lang/Exception.h"

namespace veltrashelf {

std::unique_ptr<PromoSource> makeAdsPromoSource(std::shared_ptr<nbx::IdentitySessionBase>) {
    throw lang::Exception("The ads service is not available");
}

} // namespace veltrashelf
