#include "pipeline/FixedRequestHost.h"

namespace lectorix {

FileRows& FixedRequestHost::rows() {
    // Filled afresh each time, so that the request stays the one list.
    m_rows.rows = request.sources;
    return m_rows;
}

}  // namespace lectorix
