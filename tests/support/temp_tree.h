#pragma once
// Placeholder: the temporary tree builder lands with the scanner tests.
