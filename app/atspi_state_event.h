#pragma once

class QObject;

// Tells AT-SPI listeners (screen readers) that the busy state of `object`'s accessible
// changed to `busy`. Qt's AT-SPI bridge passes on changes of the checked, active, enabled and
// focused states only (AtSpiAdaptor::notify, Qt 6.4), so this sends AT-SPI's own
// object:state-changed:busy event from the bridge's object, on the bridge's connection to the
// accessibility bus. Without that connection (no screen reader has ever asked), nothing.
void sendBusyChanged(QObject *object, bool busy);
