/*
 * Chooses once per run how files get their new names and builds the matching Way. Without deleting
 * old names the kind stays Copy; with it, the directory's link support and identity proof decide
 * between Rename and Link. wayFor gives the rename way a link way behind it, while the link and
 * copy ways stand alone. expect asks platform::expectLink what one name would come to, with
 * links() saying whether linking is allowed.
 */
#include "ops/WayChoice.h"

#include "ops/CopyWay.h"
#include "ops/LinkWay.h"
#include "ops/ModifyPlan.h"
#include "ops/RenameWay.h"
#include "platform/Directory.h"
#include "platform/LastName.h"

namespace ops {

WayChoice::WayChoice(const platform::Directory &directory, bool deleteOld)
    : directory_(directory), deleteOld_(deleteOld)
{
    // Without deleting old names a run always copies, so kind_ stays Copy and identityUnproven_
    // stays false.
    if (!deleteOld)
        return;
    identityUnproven_ = !platform::identitiesProvable(directory.path());
    // Without hard links kind_ stays Copy, but identityUnproven_ keeps what was found for the
    // deletes.
    if (!platform::hardLinksAllowed(directory))
        return;
    // A file system that numbers each name apart (FUSE) could not tell the
    // file at its new name again: there the run links.
    kind_ = identityUnproven_ ? Kind::Link : Kind::Rename;
}

platform::LinkResult WayChoice::expect(const std::string &old, const std::string &fresh) const
{
    return platform::expectLink(directory_, old, directory_, fresh, links());
}

std::unique_ptr<Way> WayChoice::wayFor(const ModifyPlan &plan, const platform::ListedNames *listing) const
{
    switch (kind_) {
    case Kind::Rename:
        // The link way behind the rename way takes the files the rename way hands on, sized for
        // every entry of the plan.
        return std::make_unique<RenameWay>(plan, directory_, listing,
                                           std::make_unique<LinkWay>(directory_, *this, plan.size()));
    case Kind::Link:
        return std::make_unique<LinkWay>(directory_, *this, plan.size());
    case Kind::Copy:
        break;
    }
    return std::make_unique<CopyWay>(directory_, *this, plan.size());
}

} // namespace ops
