/*
 * Links a field and its query both ways: the old query is left before the new one is joined, and
 * values are read through the query.
 */
#include "string_field.h"

#include "uni_query.h"

TStringField::~TStringField() {
    setDataSet(nullptr);
}

void TStringField::setDataSet(TUniQuery *dataSet) {
    if (m_dataSet)
        m_dataSet->unbindField(this);
    m_dataSet = dataSet;
    if (m_dataSet)
        m_dataSet->bindField(this);
}

std::string_view TStringField::AsString() const noexcept {
    return m_dataSet ? m_dataSet->fieldValue(this) : std::string_view();
}
