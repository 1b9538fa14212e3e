"""The content of a demo system message, as the service pushes it ("online_push_notification")."""

import json

TYPE_NAMES = {1: "系统通知", 2: "订单消息", 3: "审批消息"}


def push_content(number, web_base, text=None, title=None, message_type=None, detail=None):
    """JSON-ready content of push number `number`; the types take turns unless one is given.
    `detail`: the address its details button opens, as given (hostile ones included)."""
    message_type = int(message_type) if message_type else 1 + number % 3
    if detail is None:
        detail = web_base + "/notification?type=%d&tenant=501" % message_type
    return {
        "msgTitle": title or "演示消息 %d" % number,
        "msgContent": text or "这是第 %d 条演示推送" % number,
        "metadata": {"messageType": message_type,
                     "messageTypeName": TYPE_NAMES.get(message_type, "消息"),
                     "notify": True, "recipientOrgId": 501, "recipientOrgName": "演示门店",
                     "extraMap": {"data": json.dumps({"data": json.dumps({"urlWeb": detail})})}}}


def toast_note(categories, message_type):
    """None when the service's message categories let a message of this type raise a toast
    (the client takes each type's "notify" flag from them); else a sentence for the console
    saying that it raises none, and which types do."""
    category = next((c for c in categories if c.get("type") == message_type), None)
    if category is not None and category.get("notify") is True:
        return None
    if category is None:
        reason = "have no type %d" % message_type
    else:
        reason = "turn toasts off for type %d (%s)" % (message_type, category.get("typeName") or "")
    text = "No toast: the service's message settings %s; the message centre counts the message." % reason
    showing = sorted(c["type"] for c in categories if c.get("notify") is True and c.get("type") in TYPE_NAMES)
    if showing:
        text += " Types that raise one: --type %s." % " or ".join(str(t) for t in showing)
    return text
