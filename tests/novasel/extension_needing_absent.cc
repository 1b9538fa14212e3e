// An engine extension that needs a library the system does not have: whole and of this
// system, so only loading it shows the fault.
extern "C" int NovaselAbsentDependency();
extern "C" int NovaselExtensionNeedingAbsent() { return NovaselAbsentDependency(); }
