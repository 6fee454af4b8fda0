#pragma once

class ResultRow;

// Whoever wants to see the rows of an executed statement (TUniQuery::Execute), one by one
// as they are read from the link. A row is valid only during its visit: keep its bytes, not
// the row. Nothing is visited for a statement without rows or one that failed before them.
class RowVisitor {
public:
    virtual ~RowVisitor() = default;
    virtual void visitRow(const ResultRow &row) = 0;

protected:
    RowVisitor() = default;
    RowVisitor(const RowVisitor &) = default;
    RowVisitor &operator=(const RowVisitor &) = default;
};
