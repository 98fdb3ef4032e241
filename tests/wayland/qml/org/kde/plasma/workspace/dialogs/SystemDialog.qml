// A stand-in for Plasma's SystemDialog, so that the KDE portal's screenshot dialog loads in a
// test session without the rest of the Plasma workspace. Non-interactive screenshots never show
// it; it only has to load.
import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Controls 2.15 as QQC2

Window {
    id: root
    property string iconName
    property string subtitle
    property bool acceptable: true
    property alias standardButtons: box.standardButtons
    property alias dialogButtonBox: box
    property list<QtObject> actions
    default property alias content: holder.data
    signal accept()
    signal reject()
    function present() { show() }
    visible: false
    Item { id: holder }
    QQC2.DialogButtonBox {
        id: box
        onAccepted: root.accept()
        onRejected: root.reject()
    }
}
