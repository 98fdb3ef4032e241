// pdf.js's worker, built by the app and served from its own origin. The
// stream iterator goes in before any document is parsed: the worker walks its
// decompression streams with `for await`.

import { installStreamIterator } from "./stream-iterator";
import "pdfjs-dist/build/pdf.worker.mjs";

installStreamIterator();
