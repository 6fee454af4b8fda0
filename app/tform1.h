#pragma once

#include "connection_settings.h"
#include "mysql_uni_provider.h"
#include "string_field.h"
#include "uni_connection.h"
#include "uni_query.h"

#include <QWidget>

class QPushButton;
class TGauge;

// The main window: one button that runs the optimisation pass and one gauge that shows it.
// It owns the database components, which connect at the first press, not before.
class TForm1 : public QWidget {
    Q_OBJECT

public:
    explicit TForm1(const ConnectionSettings &settings = ConnectionSettings::design(),
                    QWidget *parent = nullptr);

    // Runs the pass over every table, dispatching pending events after each one; its
    // errors rise unchanged. A close requested meanwhile takes effect when it returns.
    void Button1Click();

    // The design's components, in the design's order.
    TUniConnection UniConnection1;
    TMySQLUniProvider MySQLUniProvider1;
    TUniQuery qryEu;
    QPushButton *Button1 = nullptr;
    TUniQuery qryM;
    TStringField qryMTables_in_vendra;
    TGauge *Gauge1 = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void button1Clicked();
    void closeIfRequested();

    int m_passDepth = 0; // passes running, nested ones included
    bool m_closeRequested = false;
};
