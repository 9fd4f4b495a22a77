#pragma once

namespace store {
class Dataset;
}

namespace ops {

// The start-up reset: opens the scratch query on the enabled rows and
// disables every one of them, so that a list never outlives the run of the
// program that built it. Errors of the data layer propagate (a closed query
// after a failed open raises the closed-dataset error); rows disabled before
// an error stay disabled. The caller refreshes the list afterwards.
void disableEnabledRows(store::Dataset &scratch);

} // namespace ops
