"""The test relay's report exchange: report posts to the plan's "report_path".

Every post is answered "200 OK" with the header "x-velkor-devuvazi-status:" and the plan's
"report_status" ("1", the relay took the report; any other text, or None for no header, a
refusal the agent must count as a failed post) and the body "ok". The relay's record
keeps each post's exact body (request-NNNN.body); the answer's "what" is "report", so the
plan's faults with "match": "report" refuse ("status"), cut ("close") or slow ("stall")
report posts alone. A post counts in "reports_taken" only when it was answered with status 1
and no fault.
"""

PLAN_DEFAULTS = {
    "report_path": "/cgi-bin/vkenterprise/PostResults.exe",
    "report_status": "1",
}


def answer(relay, plan, method, path, query, body):
    if method != "POST" or path != plan["report_path"]:
        return None
    headers = []
    if plan["report_status"] is not None:
        headers.append(("x-velkor-devuvazi-status", str(plan["report_status"])))
    return 200, headers, "ok", "report"
