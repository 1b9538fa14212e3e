"""State and methods of the stand-in web API: users, tokens, tenants, the update offer,
the messaging credentials, message categories, and per-method misbehaviour for tests."""

import copy
import hashlib
import hmac
import json
import secrets
import threading
import time

import signing

APP_ID = "600"
DOMAIN_ID = "2000"


def password_digest(password):
    """What the client sends as "password": SHA1 of the UTF-8 password, 40 lowercase hex."""
    return hashlib.sha1(password.encode("utf-8")).hexdigest()


def im_token_for(secret, user_id):
    """Messaging token the messaging stand-in can check with the same secret."""
    return hmac.new(secret.encode(), str(user_id).encode(), hashlib.sha256).hexdigest()[:32]


DEFAULT_USERS = [
    {"mobile": "13800000001", "password": "kelvora123", "sms": "123456", "uid": 10001,
     "name": "演示用户",
     "tenants": [{"id": 501, "name": "演示门店", "current": True},
                 {"id": 502, "name": "第二门店", "current": False}]},
    {"mobile": "13800000002", "password": "second-pass", "sms": "654321", "uid": 10002,
     "name": "无租户用户", "tenants": []},
]

DEFAULT_OFFER = {"downloadUrl": "", "md5": "", "version": "1040600", "versionName": "1.4.6.0",
                 "desc": "", "forceUpgrade": False}

DEFAULT_CATEGORIES = [
    {"type": 1, "typeName": "系统通知", "latestMessage": "欢迎使用", "unreadTotal": 2,
     "latestMessageTime": 1700000000000, "notify": True, "avatar": "notice.png"},
    {"type": 2, "typeName": "订单消息", "latestMessage": "新订单待处理", "unreadTotal": 0,
     "latestMessageTime": 1700000100000, "notify": True, "avatar": "order.png"},
    {"type": 3, "typeName": "审批消息", "latestMessage": "", "unreadTotal": 1,
     "latestMessageTime": 1700000200000, "notify": False, "avatar": "missing.png"},
]

# Valid JSON whose members have kinds other than the ones the client reads.
WRONG_SHAPES = {
    "user.wapLogin": {"content": [{"userId": "abc", "token": 12}]},
    "user.dynamicPasswordRegisterOrLogin4Wap": {"content": [{"uid": [1], "token": {"a": 1}}]},
    "user.requestSmsPassword": {"content": "sent"},
    "user.logout": {"content": {"value": "yes"}},
    "resourcecenter.getMaxVersionOnlineUpgrade": {
        "content": [{"downloadUrl": 5, "version": {"v": 1}, "versionName": [], "md5": 1.5,
                     "desc": None, "forceUpgrade": "yes"}]},
    "user.imLogin": {"content": [{"resultCode": "zero", "imToken": 7, "expireDate": "later",
                                  "priorIp": [], "backupIp": {}, "port": "eighty"}]},
    "saasmsgcenter.queryMessageCategoryList": {"content": [{"messageCategoryList": 42}]},
    "tenant.service.queryCurrentTenantList": {
        "content": [{"tenantList": [{"currentTenantFlag": "true", "id": "abc"}, 17]}]},
    "tenant.service.userChangeTenant": {"stat": {"code": 0, "stateList": [{"code": "0"}]},
                                        "content": [{"value": "true"}]},
}
WRONG_SHAPE_VARIANTS = {"root_array": [1, 2, 3], "stat_text": {"stat": "ok", "content": "none"},
                        "content_object": {"stat": {"code": 0}, "content": {"0": {}}}}


class ApiError(Exception):
    def __init__(self, code, tip=None):
        super().__init__(code)
        self.code = code
        self.tip = tip


def envelope(content=None, code=0, state_code=0, tip=""):
    reply = {"stat": {"code": code, "stateList": [{"code": state_code, "defaultTip": tip}]}}
    if content is not None:
        reply["content"] = content
    return reply


def error_envelope(error):
    if error.tip is not None:  # refused in the state list, with a text for the user
        return envelope(code=0, state_code=error.code, tip=error.tip)
    return {"stat": {"code": error.code, "stateList": []}}


class WebApiService:
    def __init__(self, signing_key=signing.DEFAULT_SIGNING_KEY, im_secret="", startup=None):
        self.startup_signing_key = signing_key
        self.signing_key = signing_key
        self.im_secret = im_secret
        self.startup = startup or {}  # what the command line set; a reset returns to it
        self.lock = threading.Lock()
        self.methods = {
            "user.wapLogin": self.wap_login,
            "user.dynamicPasswordRegisterOrLogin4Wap": self.sms_login,
            "user.requestSmsPassword": self.request_sms,
            "user.logout": self.logout,
            "resourcecenter.getMaxVersionOnlineUpgrade": self.max_version,
            "user.imLogin": self.im_login,
            "saasmsgcenter.queryMessageCategoryList": self.categories,
            "tenant.service.queryCurrentTenantList": self.tenant_list,
            "tenant.service.userChangeTenant": self.change_tenant,
        }
        self.reset()

    def reset(self):
        with self.lock:
            self.signing_key = self.startup_signing_key
            self.users = {u["mobile"]: copy.deepcopy(u) for u in DEFAULT_USERS}
            self.tokens = {}
            self.offer = dict(DEFAULT_OFFER)
            self.next_offer = None
            self.im = {"resultCode": 0, "priorIp": "127.0.0.1", "backupIp": "127.0.0.1",
                       "port": 0, "expireDate": 4102444800000}
            self.categories_list = copy.deepcopy(DEFAULT_CATEGORIES)
            self.behaviours = {}
            self.requests = []
            self.pages = []
            self.reports = []
            self.sms_sent = []
            self._apply(self.startup)

    # ----- control -----

    def apply_control(self, command):
        if command.get("reset"):
            self.reset()
        with self.lock:
            self._apply(command)

    def _apply(self, command):
        for name, behaviour in (command.get("methods") or {}).items():
            if behaviour is None or behaviour.get("mode", "normal") == "normal":
                self.behaviours.pop(name, None)
            else:
                self.behaviours[name] = dict(behaviour)
        self.offer.update(command.get("offer") or {})
        if "next_offer" in command:
            self.next_offer = dict(self.offer, **command["next_offer"]) if command["next_offer"] else None
        self.im.update(command.get("im") or {})
        for user in command.get("users") or []:
            self.users[user["mobile"]] = copy.deepcopy(user)
        if "categories" in command:
            self.categories_list = copy.deepcopy(command["categories"])
        if "signing_key" in command:
            self.signing_key = command["signing_key"]

    def snapshot(self):
        with self.lock:
            return {"requests": list(self.requests), "reports": list(self.reports),
                    "sms_sent": list(self.sms_sent), "offer": dict(self.offer), "im": dict(self.im),
                    "next_offer": dict(self.next_offer) if self.next_offer else None,
                    "pages": list(self.pages), "categories": copy.deepcopy(self.categories_list),
                    "behaviours": copy.deepcopy(self.behaviours)}

    def add_page(self, path):
        with self.lock:
            self.pages.append({"path": path, "time": time.time()})

    def add_report(self, report):
        with self.lock:
            self.reports.append(report)

    def take_behaviour(self, method):
        """The misbehaviour to apply to this call, counting down its "times"."""
        with self.lock:
            behaviour = self.behaviours.get(method)
            if behaviour is None:
                return None
            times = behaviour.get("times")
            if times is not None:
                if times <= 1:
                    del self.behaviours[method]
                else:
                    behaviour["times"] = times - 1
            return dict(behaviour)

    def record(self, entry):
        with self.lock:
            self.requests.append(entry)

    def user_for_token(self, token):
        with self.lock:
            uid = self.tokens.get(token)
            return next((u for u in self.users.values() if u["uid"] == uid), None)

    # ----- the API proper -----

    def call(self, query, base_url):
        """Answers one signed GET. Returns (method name, reply object)."""
        pairs = signing.split_query(query)
        params = {}
        for name, value in pairs:
            params[name] = value
        sent_signature = params.pop("_sig", "")
        method = signing.url_decode(params.get("_mt", "")).decode("utf-8", "replace")
        expected = signing.signature(params, self.signing_key)
        signature_ok = hmac.compare_digest(sent_signature, expected)
        values = {name: signing.url_decode(v).decode("utf-8", "replace") for name, v in params.items()}
        self.record({"method": method, "query": query, "names": [n for n, _ in pairs],
                     "params": values, "signature_ok": signature_ok, "time": time.time()})
        if not signature_ok:
            return method, error_envelope(ApiError(-180))
        handler = self.methods.get(method)
        if handler is None:
            return method, error_envelope(ApiError(-120))
        try:
            return method, envelope(content=handler(values, base_url))
        except ApiError as error:
            return method, error_envelope(error)

    def _signed_in_user(self, values):
        user = self.user_for_token(values.get("_tk", ""))
        if user is None or ("_uid" in values and values["_uid"] != str(user["uid"])):
            raise ApiError(-360)
        return user

    def _issue_token(self, user):
        token = secrets.token_hex(16)
        with self.lock:
            self.tokens[token] = user["uid"]
        return token

    def _user_by_mobile(self, mobile):
        with self.lock:
            user = self.users.get(mobile)
        if user is None:
            raise ApiError(-250)
        return user

    def wap_login(self, values, base_url):
        user = self._user_by_mobile(values.get("mobile", ""))
        if values.get("password", "") != password_digest(user["password"]):
            raise ApiError(1001, "用户名或密码错误")
        return [{"userId": user["uid"], "token": self._issue_token(user), "name": user["name"]}]

    def sms_login(self, values, base_url):
        user = self._user_by_mobile(values.get("_pn", ""))
        if values.get("_dyn", "") != user["sms"]:
            raise ApiError(-260)
        return [{"uid": user["uid"], "token": self._issue_token(user), "name": user["name"]}]

    def request_sms(self, values, base_url):
        if values.get("smsType") != "LOGIN":
            raise ApiError(-140)
        user = self._user_by_mobile(values.get("mobile", ""))
        with self.lock:
            self.sms_sent.append(user["mobile"])
        return [{"value": True}]

    def logout(self, values, base_url):
        with self.lock:
            self.tokens.pop(values.get("_tk", ""), None)
        return [{"value": True}]

    def max_version(self, values, base_url):
        with self.lock:
            offer, self.next_offer = self.next_offer or self.offer, None
            return [dict(offer)]

    def im_login(self, values, base_url):
        user = self._signed_in_user(values)
        with self.lock:
            reply = dict(self.im)
        if "imToken" not in reply:
            reply["imToken"] = im_token_for(self.im_secret, user["uid"])
        return [reply]

    def categories(self, values, base_url):
        self._signed_in_user(values)
        try:
            request = json.loads(values.get("request", ""))
        except ValueError:
            raise ApiError(-200)
        if not isinstance(request, dict) or request.get("allCategory") != 1:
            raise ApiError(-140)
        with self.lock:
            items = copy.deepcopy(self.categories_list)
        for item in items:
            avatar = item.get("avatar")
            if isinstance(avatar, str) and avatar and "://" not in avatar:
                item["avatar"] = base_url + "/avatar/" + avatar
        return [{"messageCategoryList": items}]

    def tenant_list(self, values, base_url):
        user = self._signed_in_user(values)
        return [{"tenantList": [{"id": t["id"], "name": t["name"], "currentTenantFlag": t["current"]}
                                for t in user["tenants"]]}]

    def change_tenant(self, values, base_url):
        user = self._signed_in_user(values)
        wanted = values.get("newTenantId", "")
        with self.lock:
            found = any(str(t["id"]) == wanted for t in user["tenants"])
            if found:
                for tenant in user["tenants"]:
                    tenant["current"] = str(tenant["id"]) == wanted
        return [{"value": found}]
