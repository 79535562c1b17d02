// The document and page functions of the driver table (declared with the
// other driver functions) and what the device's disable needs of them.
#pragma once

struct PDEV;

// A device disabled inside a document lets go of its job: the job
// processor closes it without framing it as finished.
void CloseDocumentJob(PDEV* pdev);
