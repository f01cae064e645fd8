name = "Event Tests Example"
version = "1.0"
supported_version = "1.36.*"
tags = { "Events" }
