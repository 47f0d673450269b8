#pragma once

namespace selvo::test {

// Three visits for the visit log's files: Ana Colic (Windows-1250: C caron, c acute) on G-01, still on site
// since 10 March, her note with a CR LF, a ';' and quotes; "=cmd -Bane", whose names look like a formula
// and a sum, on 9 March without a card; one in February, outside March.
constexpr const char* SampleVisits =
    "INSERT INTO employeecard (employeecardid, cardcode, name, active, comment) VALUES (21, 3000021, 'G-01', 'Y', "
    "'GOST');"
    "INSERT INTO timerguest (firstname, lastname, personalidentificator, regcode, startdatetime, enddatetime, "
    "description, employeecardid) VALUES ('Ana', '\xC8oli\xE6', '0101990710011', 'LK77', '2026-03-10 08:05:00', NULL, "
    "'Servis lifta\\r\\nsprat 3; \"hitno\"', 21),"
    "('=cmd', '-Bane', NULL, NULL, '2026-03-09 07:00:00', '2026-03-09 09:30:00', NULL, NULL),"
    "('Van', 'Opsega', NULL, NULL, '2026-02-01 07:00:00', '2026-02-01 09:30:00', NULL, NULL)";

} // namespace selvo::test
