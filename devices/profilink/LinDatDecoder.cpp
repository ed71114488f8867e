/*
 * Checks a fixed-size record followed by up to two table blocks, and turns the blocks into arrays
 * that the record points at. DecodeLinDat works on a local copy and lets ParseTable move one
 * cursor through the blocks, first X and then Z. The copy is handed out only when the cursor ends
 * exactly at the payload's end. Parsed tables go into one process-wide store under a lock, where
 * equal blocks share one entry.
 */
#include "devices/profilink/LinDatDecoder.h"

#include "devices/profilink/ProfilinkWire.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace profilink
{

namespace
{

// One table as the record points at it. Never freed: callers keep the record for the whole run.
struct StoredTable {
    std::vector<char> block; // the wire bytes, to find an identical table again
    std::vector<double> knotsU, knotsV, coefficients;
    std::vector<const double *> rows;
};

std::mutex storeLock;
// The unique_ptr keeps each table at its address while the vector grows, so pointers handed out
// earlier stay valid.
std::vector<std::unique_ptr<StoredTable>> store;

std::vector<double> ReadDoubles(const char *&cursor, std::size_t count)
{
    std::vector<double> values(count);
    std::memcpy(values.data(), cursor, count * sizeof(double));
    cursor += count * sizeof(double);
    return values;
}

bool AllFinite(const std::vector<double> &values)
{
    for (double value : values)
        if (!std::isfinite(value))
            return false;
    return true;
}

bool StrictlyAscending(const std::vector<double> &knots)
{
    // Written as a negated greater-than so that NaN fails too, as do equal knots.
    for (std::size_t i = 1; i < knots.size(); ++i)
        if (!(knots[i] > knots[i - 1]))
            return false;
    return true;
}

// Parses one table block at cursor (within end); nullptr when it is malformed.
const StoredTable *ParseTable(const char *&cursor, const char *end, std::int32_t nu, std::int32_t nv)
{
    if (nu < 1 || nv < 1 || nu > wire::MaxTableIntervals || nv > wire::MaxTableIntervals)
        return nullptr;
    // The range check comes first, so negative counts never reach the unsigned casts. With nu = nv
    // = 1 the block is 8 + 16 + 16 + 512 = 552 bytes.
    const std::uint64_t size = wire::TableBlockSize(static_cast<std::uint32_t>(nu), static_cast<std::uint32_t>(nv));
    if (static_cast<std::uint64_t>(end - cursor) < size)
        return nullptr;
    std::int32_t blockNu, blockNv;
    std::memcpy(&blockNu, cursor, 4);
    std::memcpy(&blockNv, cursor + 4, 4);
    if (blockNu != nu || blockNv != nv)
        return nullptr;
    const char *blockStart = cursor;
    const char *values = cursor + 8;
    auto table = std::make_unique<StoredTable>();
    table->knotsU = ReadDoubles(values, static_cast<std::size_t>(nu) + 1);
    table->knotsV = ReadDoubles(values, static_cast<std::size_t>(nv) + 1);
    table->coefficients = ReadDoubles(values, static_cast<std::size_t>(nu + 1) * (nv + 1) * 16);
    cursor += size;
    if (!StrictlyAscending(table->knotsU) || !StrictlyAscending(table->knotsV) || !AllFinite(table->knotsU) ||
        !AllFinite(table->knotsV) || !AllFinite(table->coefficients))
        return nullptr;
    table->block.assign(blockStart, cursor);

    // A block that was seen before returns the stored table, so repeated answers do not make the
    // store grow.
    std::lock_guard guard(storeLock);
    for (const auto &known : store)
        if (known->block == table->block)
            return known.get();
    // Row i starts (nv + 1) * 16 doubles after row i - 1, which is 32 for nv = 1. The pointers
    // survive the push_back below because only the unique_ptr moves.
    for (int i = 0; i <= nu; ++i)
        table->rows.push_back(table->coefficients.data() + static_cast<std::size_t>(i) * (nv + 1) * 16);
    store.push_back(std::move(table));
    return store.back().get();
}

void PointAt(TLinMatrix &matrix, const StoredTable &table)
{
    matrix.KnotsU = table.knotsU.data();
    matrix.KnotsV = table.knotsV.data();
    matrix.Rows = table.rows.data();
    matrix.Coefficients = table.coefficients.data();
}

} // namespace

bool DecodeLinDat(const char *payload, std::uint32_t length, TLinDat &record)
{
    if (length < wire::LinDatSize)
        return false;
    TLinDat incoming;
    std::memcpy(&incoming, payload, sizeof(incoming));
    const char *cursor = payload + wire::LinDatSize;
    const char *end = payload + length;
    const StoredTable *tables[2] = {nullptr, nullptr};
    TLinMatrix *matrices[2] = {&incoming.X, &incoming.Z};
    for (int t = 0; t < 2; ++t) {
        TLinMatrix &matrix = *matrices[t];
        // Pointer values from the wire mean nothing in this process; an absent matrix keeps these
        // nulls.
        matrix.KnotsU = matrix.KnotsV = matrix.Coefficients = nullptr;
        matrix.Rows = nullptr;
        if (matrix.Present == 0)
            continue;
        tables[t] = ParseTable(cursor, end, matrix.Nu, matrix.Nv);
        if (tables[t] == nullptr)
            return false;
    }
    if (cursor != end)
        return false;
    for (int t = 0; t < 2; ++t)
        if (tables[t] != nullptr)
            PointAt(*matrices[t], *tables[t]);
    record = incoming;
    return true;
}

} // namespace profilink
