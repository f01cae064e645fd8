NDefines = {
	NGame = { START_DATE = "1444.11.11" }
}
