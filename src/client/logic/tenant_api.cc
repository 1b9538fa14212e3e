/*
 * Talks to the tenant service through callApi. The query walks the reply's tenant list for the
 * entry flagged current and stores its id in the result record. The switch request checks the
 * reply's first state code and its first content value. Both calls run synchronously on the
 * caller's thread and log their outcome.
 */
#include "client/logic/tenant_api.h"

#include "client/logic/api_call.h"
#include "client/logic/json_reader.h"
#include "publib/common/utility/client_logger.h"
#include "publib/common/utility/utilcommonapi.h"

using json_reader::member;

bool TenantApi::queryCurrentTenantId(TenantQueryResult& result) {
  Json::Value reply;
  const Json::Value* item = nullptr;
  bool ok = callApi(manager_, "tenant.service.queryCurrentTenantList", {}, result, &reply) &&
            contentItem(reply, result, &item);
  // The reference needs something to bind to even when the call failed; the null singleton fills
  // that role and is not read then.
  const Json::Value& list = ok ? member(*item, "tenantList") : Json::Value::nullSingleton();
  // An absent list passes and is walked as empty, so no tenant is found.
  if (ok && !json_reader::isArrayOrAbsent(list)) ok = malformedReply(result);
  if (ok) {
    for (const Json::Value& tenant : list) {
      std::optional<bool> current = tenant.isObject() ? json_reader::readBool(member(tenant, "currentTenantFlag"))
                                                      : std::nullopt;
      // A non-object entry, or a flag that is not a bool, fails the whole reply, even after
      // earlier entries read fine.
      if (!current) {
        ok = malformedReply(result);
        break;
      }
      if (!*current) continue;
      const Json::Value& id = member(tenant, "id");
      // Only a non-negative whole number names a tenant.
      result.tenantId = json_reader::isWholeNumber(id) && id.isUInt64() ? id.asUInt64() : 0;
      // The first current entry wins, and later entries are not looked at.
      break;
    }
  }
  if (!ok) {
    KLOG_ERROR("queryCurrentTenantId code={},msg={}", result.code, util::toUtf8(result.msg));
    return false;
  }
  KLOG_INFO("current tenant_id:{}", result.tenantId);
  return true;
}

bool TenantApi::changeTenant(std::int64_t new_tenant_id) {
  ApiResult result;
  Json::Value reply;
  if (!callApi(manager_, "tenant.service.userChangeTenant", {{"newTenantId", std::to_string(new_tenant_id)}}, result,
               &reply)) {
    KLOG_ERROR("changeTenant code={},msg={}", result.code, util::toUtf8(result.msg));
    return false;
  }
  // The switch counts only when stat.stateList[0].code is the whole number 0 and content[0].value
  // is boolean true. A missing first element reads as null and fails.
  const Json::Value& state = json_reader::element(member(member(reply, "stat"), "stateList"), 0);
  if (state.isNull()) return false;
  const Json::Value& code = member(state, "code");
  if (!json_reader::isWholeNumber(code) || !code.isInt64() || code.asInt64() != 0) return false;
  const Json::Value& value = member(json_reader::element(member(reply, "content"), 0), "value");
  return value.isBool() && value.asBool();
}
