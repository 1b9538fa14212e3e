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
