#pragma once

#include <string>
#include <string_view>

class TUniQuery;

// A string column of a query, bound by name when the query opens. A value longer than
// `Size` characters, or NULL in a `Required` field, makes the open fail.
class TStringField {
public:
    std::string FieldName;
    int Size = 20;
    bool Required = false;

    TStringField() = default;
    // Unbinds from its query, which may outlive it (the window destroys its members in
    // reverse order, the field before its query).
    ~TStringField();
    TStringField(const TStringField &) = delete;
    TStringField &operator=(const TStringField &) = delete;

    // Attaches the field to its query, or detaches it (nullptr). Whichever of the two is
    // destroyed first undoes the binding.
    void setDataSet(TUniQuery *dataSet);
    TUniQuery *DataSet() const noexcept { return m_dataSet; }

    // The value at the query's current row, as the server's bytes; empty when the query
    // is closed or past its end.
    std::string_view AsString() const noexcept;

private:
    friend class TUniQuery;
    TUniQuery *m_dataSet = nullptr;
};
